# Corrects the LV2 bundle JUCE's generator writes, so that lv2_validate finds no fault in it but
# the one that hosts need (below):
# dsp.ttl gets the plug-in's class (hosts file plug-ins by it), the maintainer's address as a
# mailto: link (JUCE writes the bare address, which RDF reads as a path relative to the file)
# and definitions of the state keys JUCE's presets and ours use; ui.ttl loses the features it
# lists as extension data and the extension data it lists as features.
#   cmake -DTTL=<bundle>/dsp.ttl -DCLASS=lv2:DynamicsPlugin -DEMAIL=someone@example.com -P Lv2Metadata.cmake
# Every change is a no-op on a file it has already corrected.
if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "no ${TTL} to complete")
endif()
file(READ "${TTL}" ttl)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, ${CLASS} ;" ttl "${ttl}")
# doap:maintainer and doap:release describe a doap:Project; on a line of its own, so the class
# line stays as it was.
if(NOT ttl MATCHES "\n\ta doap:Project ;")
    string(REPLACE "\ta lv2:Plugin, ${CLASS} ;" "\ta lv2:Plugin, ${CLASS} ;\n\ta doap:Project ;" ttl "${ttl}")
endif()
string(REPLACE "foaf:mbox <${EMAIL}>" "foaf:mbox <mailto:${EMAIL}>" ttl "${ttl}")
# JUCE's "lv2:portProperty lv2:enumeration" on the choices' patch parameters stays, though the
# schema gives lv2:portProperty to ports alone: hosts read it there, and without it JUCE's LV2
# hosting shows a choice as a number and cannot set it by its name (hosttest/lv2/validate.sh
# allows exactly these).
# The keys of the plug-in's state (state:state in the presets): JUCE's whole state as text,
# and the program its "Default" preset selects.
if(NOT ttl MATCHES "\nplug:StateString\n")
    string(APPEND ttl "
plug:StateString
\ta rdf:Property ;
\trdfs:label \"state\" ;
\trdfs:range atom:String .

plug:Program
\ta rdf:Property ;
\trdfs:label \"program\" ;
\trdfs:range atom:Int .
")
endif()
file(WRITE "${TTL}" "${ttl}")

get_filename_component(bundle "${TTL}" DIRECTORY)
if(EXISTS "${bundle}/ui.ttl")
    file(READ "${bundle}/ui.ttl" ui)
    # ui:noUserResize is a feature (it stays among the optional ones where JUCE puts it), and
    # opts:interface is extension data (it stays there).
    string(REGEX REPLACE "(\tlv2:extensionData\n[^;]*)\t\tui:noUserResize ,\n" "\\1" ui "${ui}")
    string(REGEX REPLACE "(\tlv2:optionalFeature\n[^;]*)\t\topts:interface ,\n" "\\1" ui "${ui}")
    file(WRITE "${bundle}/ui.ttl" "${ui}")
endif()
