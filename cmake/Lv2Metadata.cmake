# Adds to a generated LV2 dsp.ttl what JUCE's generator leaves out: the plug-in's class
# (hosts file plug-ins by it) and the maintainer's address as a mailto: link (JUCE writes
# the bare address, which RDF reads as a path relative to the file).
#   cmake -DTTL=<bundle>/dsp.ttl -DCLASS=lv2:DynamicsPlugin -DEMAIL=someone@example.com -P Lv2Metadata.cmake
if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "no ${TTL} to complete")
endif()
file(READ "${TTL}" ttl)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, ${CLASS} ;" ttl "${ttl}")
string(REPLACE "foaf:mbox <${EMAIL}>" "foaf:mbox <mailto:${EMAIL}>" ttl "${ttl}")
file(WRITE "${TTL}" "${ttl}")
