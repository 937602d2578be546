# Writes VT Clipper's state with the given settings as an LV2 preset bundle in ~/.lv2 and as a
# VST3 preset in ~/.vst3/presets:  state.py NAME OFFLINE_OVERSAMPLING [id=value ...]
import struct, sys, os
uri = "https://vantrel.audio/plugins/vt-clipper"
def juce_base64(data):
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    v = int.from_bytes(data, 'little')
    n = (len(data) * 8 + 5) // 6
    return str(len(data)) + "." + "".join(table[(v >> (6 * i)) & 63] for i in range(n))
def state(offline, params):
    attr = f' offlineOversampling="{offline}"' if offline != 4 else ''
    xml = '<?xml version="1.0" encoding="UTF-8"?><VTClipper' + attr + '>' + ''.join(
        f'<PARAM id="{k}" value="{v}"/>' for k, v in params.items()) + '</VTClipper>'
    body = xml.encode() + b'\0'
    return struct.pack('<II', 0x21324356, len(body) - 1) + body
name, offline = sys.argv[1], int(sys.argv[2])
params = dict(a.split('=') for a in sys.argv[3:])
d = os.path.expanduser(f"~/.lv2/{name}.preset.lv2")
os.makedirs(d, exist_ok=True)
open(f"{d}/manifest.ttl", "w").write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<preset.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:seeAlso <preset.ttl> .
""")
open(f"{d}/preset.ttl", "w").write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<preset.ttl> a pset:Preset ; lv2:appliesTo <{uri}> ; rdfs:label "{name}" ;
  state:state [ <{uri}:StateString> "{juce_base64(state(offline, params))}" ] .
""")

# The same state as a VST3 preset (.vstpreset) for the component ABCDEF01...
cid = b"ABCDEF019182FAEB566E74725674436C"
comp = state(offline, params)
vd = os.path.expanduser("~/.vst3/presets/Vantrel Audio/VT Clipper")
os.makedirs(vd, exist_ok=True)
header = b"VST3" + struct.pack('<i', 1) + cid
data_start = len(header) + 8
list_offset = data_start + len(comp)
blob = header + struct.pack('<q', list_offset) + comp + b"List" + struct.pack('<i', 1) + b"Comp" + struct.pack('<qq', data_start, len(comp))
open(f"{vd}/{name}.vstpreset", "wb").write(blob)
