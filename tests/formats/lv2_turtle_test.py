#!/usr/bin/python3
"""The LV2 bundle's Turtle, read by a real RDF parser (rdflib) as the LV2 linter and hosts read it:

    lv2_turtle_test.py BUNDLE-DIR SOURCE-DIR

- the plug-in is an lv2:Plugin of a more precise class (lv2:SpectralPlugin), names its licence and
  requires no feature but urid:map (never buf-size:boundedBlockLength);
- its 43 ports are in the documented order: audio in L/R, side-chain in L/R (lv2:isSideChain, a
  group of their own that is the side-chain of the main input), audio out L/R, the atom input
  (lv2:control, MIDI, connection optional), the 34 parameters in the parameter table's order
  (symbol = ID, name, comment, range 0..1, default inside it, all decimal literals), the latency
  output (lv2:latency, lv2:reportsLatency) and the clip output;
- the ten factory presets (…:preset1 … …:preset10) carry the factory bank's names and 34 port
  values each, those of resources/factory_bank.xml;
- the UI is an X11 UI in Murmex_ui.so, told of ports 7..42, and nothing asks for instance-access.
Run with Debian's own python3, where python3-rdflib is installed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from rdflib import BNode, Graph, Literal, Namespace, RDF, RDFS, URIRef
from rdflib.namespace import XSD

LV2 = Namespace("http://lv2plug.in/ns/lv2core#")
ATOM = Namespace("http://lv2plug.in/ns/ext/atom#")
DOAP = Namespace("http://usefulinc.com/ns/doap#")
FOAF = Namespace("http://xmlns.com/foaf/0.1/")
MIDI = Namespace("http://lv2plug.in/ns/ext/midi#")
PG = Namespace("http://lv2plug.in/ns/ext/port-groups#")
PSET = Namespace("http://lv2plug.in/ns/ext/presets#")
UI = Namespace("http://lv2plug.in/ns/extensions/ui#")
URID_MAP = URIRef("http://lv2plug.in/ns/ext/urid#map")
BOUNDED = URIRef("http://lv2plug.in/ns/ext/buf-size#boundedBlockLength")
INSTANCE_ACCESS = URIRef("http://lv2plug.in/ns/ext/instance-access")
URI = URIRef("https://quorvane.example/plugins/murmex")
UI_URI = URIRef("https://quorvane.example/plugins/murmex#ui")
FLOAT_TYPES = {XSD.decimal, XSD.float, XSD.double}
PARAMETER_COUNT = 34
FILES = ("manifest.ttl", "dsp.ttl", "presets.ttl", "ui.ttl")

# (index, symbol, classes) of the ports that carry no parameter.
FIXED_PORTS = [
    (0, "audio_in_1", {LV2.AudioPort, LV2.InputPort}),
    (1, "audio_in_2", {LV2.AudioPort, LV2.InputPort}),
    (2, "audio_in_3", {LV2.AudioPort, LV2.InputPort}),
    (3, "audio_in_4", {LV2.AudioPort, LV2.InputPort}),
    (4, "audio_out_1", {LV2.AudioPort, LV2.OutputPort}),
    (5, "audio_out_2", {LV2.AudioPort, LV2.OutputPort}),
    (6, "in", {ATOM.AtomPort, LV2.InputPort}),
    (41, "latency", {LV2.ControlPort, LV2.OutputPort}),
    (42, "clip", {LV2.ControlPort, LV2.OutputPort}),
]


def parameter_ids(source):
    """The parameter table's IDs in order, read from its one declaration."""
    with open(os.path.join(source, "src", "core", "ParameterTable.h")) as f:
        text = f.read()
    return re.findall(r'^\s*\{ "(\w+)",\s+"\w+",\s+[0-9.]+f,', text, re.MULTILINE)


def factory_programs(source):
    root = ElementTree.parse(os.path.join(source, "resources", "factory_bank.xml")).getroot()
    return [dict(program.attrib) for program in root.iter("program")]


def load(bundle):
    graph = Graph()
    for name in FILES:
        path = os.path.join(bundle, name)
        graph.parse(path, format="turtle", publicID="file://" + os.path.abspath(path))
    return graph


def is_float(value):
    return isinstance(value, Literal) and value.datatype in FLOAT_TYPES


def plugin_problems(graph):
    found = []
    types = set(graph.objects(URI, RDF.type))
    if LV2.Plugin not in types:
        found.append("the plug-in is not an lv2:Plugin")
    if LV2.SpectralPlugin not in types:
        found.append("the plug-in declares no class but lv2:Plugin (a vocoder is an lv2:SpectralPlugin)")
    licences = list(graph.objects(URI, DOAP.license))
    if len(licences) != 1 or not isinstance(licences[0], URIRef):
        found.append(f"doap:license: {licences}")
    for mailbox in graph.objects(None, FOAF.mbox):
        if not str(mailbox).startswith("mailto:"):
            found.append(f"foaf:mbox is not an e-mail address: {mailbox}")
    required = set(graph.objects(URI, LV2.requiredFeature))
    if not required <= {URID_MAP}:
        found.append(f"required features beyond urid:map: {sorted(required)}")
    if (None, None, BOUNDED) in graph and any(graph.triples((None, LV2.requiredFeature, BOUNDED))):
        found.append("something requires buf-size:boundedBlockLength")
    if any(graph.triples((None, None, INSTANCE_ACCESS))):
        found.append("instance-access is named")
    return found


def range_of(graph, port, name):
    found, values = [], {}
    for key in (LV2.default, LV2.minimum, LV2.maximum):
        value = graph.value(port, key)
        short = key.split("#")[-1]
        if value is None:
            found.append(f"{name}: no lv2:{short}")
        elif not is_float(value):
            found.append(f"{name}: lv2:{short} not a decimal literal ({value!r})")
        else:
            values[short] = float(value)
    if len(values) == 3 and not values["minimum"] <= values["default"] <= values["maximum"]:
        found.append(f"{name}: default outside its range: {values}")
    return found, values


def port_problems(graph, ids):
    found = []
    ports = {}
    for port in graph.objects(URI, LV2.port):
        index = graph.value(port, LV2["index"])
        if index is None or int(index) in ports:
            found.append(f"a port without an index, or a second port {index}")
            continue
        ports[int(index)] = port
    if sorted(ports) != list(range(7 + PARAMETER_COUNT + 2)):
        return found + [f"port indices {sorted(ports)}, expected 0..{6 + PARAMETER_COUNT + 2}"]

    symbol = lambda i: str(graph.value(ports[i], LV2.symbol))
    for i, port in ports.items():
        comment = graph.value(port, RDFS.comment)
        if not isinstance(comment, Literal) or not str(comment).strip():
            found.append(f"port {i} ({symbol(i)}): no rdfs:comment")
        if graph.value(port, LV2.name) is None:
            found.append(f"port {i} ({symbol(i)}): no lv2:name")
    for index, expected_symbol, classes in FIXED_PORTS:
        if symbol(index) != expected_symbol:
            found.append(f"port {index} is {symbol(index)}, expected {expected_symbol}")
        if set(graph.objects(ports[index], RDF.type)) != classes:
            found.append(f"port {index} ({expected_symbol}) is a {sorted(graph.objects(ports[index], RDF.type))}")

    # The groups: main input, its side-chain, main output; left and right in each.
    main_in = graph.value(URI, PG.mainInput)
    main_out = graph.value(URI, PG.mainOutput)
    groups = [graph.value(ports[i], PG.group) for i in range(6)]
    if groups != [main_in, main_in, groups[2], groups[2], main_out, main_out] or None in groups:
        found.append(f"audio port groups {groups}")
    elif graph.value(groups[2], PG.sideChainOf) != main_in or groups[2] == main_in:
        found.append("the side-chain ports are not a group of their own that is the side-chain of the main input")
    for i in range(6):
        side = (ports[i], LV2.portProperty, LV2.isSideChain) in graph
        if side != (i in (2, 3)):
            found.append(f"port {i} ({symbol(i)}): lv2:isSideChain is {side}")
        channel = graph.value(ports[i], LV2.designation)
        if channel != (PG.left if i % 2 == 0 else PG.right):
            found.append(f"port {i} ({symbol(i)}): designation {channel}")

    events = ports[6]
    if graph.value(events, LV2.designation) != LV2.control:
        found.append("the atom input is not designated lv2:control")
    if (events, ATOM.supports, MIDI.MidiEvent) not in graph or graph.value(events, ATOM.bufferType) != ATOM.Sequence:
        found.append("the atom input is not a sequence of MIDI events")
    if (events, LV2.portProperty, LV2.connectionOptional) not in graph:
        found.append("the atom input is not lv2:connectionOptional")

    for offset, expected_id in enumerate(ids):
        index = 7 + offset
        port = ports[index]
        if set(graph.objects(port, RDF.type)) != {LV2.ControlPort, LV2.InputPort}:
            found.append(f"port {index} is not an input control port")
        if symbol(index) != expected_id:
            found.append(f"port {index} has the symbol {symbol(index)}, expected {expected_id}")
        problems, values = range_of(graph, port, expected_id)
        found += problems
        if values.get("minimum") != 0.0 or values.get("maximum") != 1.0:
            found.append(f"{expected_id}: range {values}, expected 0..1")

    latency = ports[41]
    if graph.value(latency, LV2.designation) != LV2.latency:
        found.append("port 41 is not designated lv2:latency")
    if (latency, LV2.portProperty, LV2.reportsLatency) not in graph:
        found.append("port 41 does not have lv2:reportsLatency")
    found += range_of(graph, ports[42], "clip")[0]
    return found


def preset_problems(graph, ids, programs):
    found = []
    presets = set(graph.subjects(LV2.appliesTo, URI)) & set(graph.subjects(RDF.type, PSET.Preset))
    expected = {URIRef(f"{URI}:preset{n}") for n in range(1, 11)}
    if presets != expected:
        return [f"presets {sorted(presets)}, expected {URI}:preset1 … :preset10"]
    for n, program in enumerate(programs, start=1):
        preset = URIRef(f"{URI}:preset{n}")
        if str(graph.value(preset, RDFS.label)) != program["programname"]:
            found.append(f"preset{n} is labelled {graph.value(preset, RDFS.label)}, expected {program['programname']}")
        values = {}
        for port in graph.objects(preset, LV2.port):
            value = graph.value(port, PSET.value)
            if not is_float(value):
                found.append(f"preset{n}: {graph.value(port, LV2.symbol)} has no decimal value ({value!r})")
                continue
            values[str(graph.value(port, LV2.symbol))] = float(value)
        if sorted(values) != sorted(ids):
            found.append(f"preset{n}: {len(values)} port values, not one for each of the {len(ids)} parameters")
            continue
        for name, value in values.items():
            if not 0.0 <= value <= 1.0:
                found.append(f"preset{n}: {name} = {value} outside 0..1")
            # Where the bank names a value, the preset carries it (as the float the processor reads).
            if name in program and abs(value - float(program[name])) > 1e-6:
                found.append(f"preset{n}: {name} = {value}, the bank has {program[name]}")
    return found


def ui_problems(graph, ids):
    found = []
    if graph.value(URI, UI.ui) != UI_URI:
        found.append(f"the plug-in's UI is {graph.value(URI, UI.ui)}")
    if (UI_URI, RDF.type, UI.X11UI) not in graph:
        found.append("the UI is not a ui:X11UI")
    binary = graph.value(UI_URI, UI.binary)
    if binary is None or not str(binary).endswith("/Murmex_ui.so"):
        found.append(f"the UI binary is {binary}")
    extension_data = set(graph.objects(UI_URI, LV2.extensionData))
    if UI.idleInterface not in extension_data:
        found.append("the UI offers no idle interface")
    # The window works without a URID map (hosts giving only the parent window).
    required = set(graph.objects(UI_URI, LV2.requiredFeature))
    if required != {UI.parent, UI.idleInterface}:
        found.append(f"the UI requires {sorted(str(r) for r in required)}, expected ui:parent and ui:idleInterface")
    # Hosts that read the Turtle (the framework's own) send the scale factor only to a UI that
    # declares the options interface.
    if URIRef("http://lv2plug.in/ns/ext/options#interface") not in extension_data:
        found.append("the UI declares no options interface")
    if UI.noUserResize not in set(graph.objects(UI_URI, LV2.optionalFeature)):
        found.append("the UI's fixed size is not declared (ui:noUserResize)")
    optional = set(graph.objects(UI_URI, LV2.optionalFeature))
    if UI.touch not in optional or UI.touch in set(graph.objects(UI_URI, LV2.requiredFeature)):
        found.append("ui:touch is not optional")
    if UI.scaleFactor not in set(graph.objects(UI_URI, URIRef("http://lv2plug.in/ns/ext/options#supportedOption"))):
        found.append("ui:scaleFactor is not a supported option")
    notified = {str(graph.value(n, LV2.symbol)) for n in graph.objects(UI_URI, UI.portNotification)
                if graph.value(n, UI.plugin) == URI}
    if notified != set(ids) | {"latency", "clip"}:
        found.append(f"port notifications for {sorted(notified)}, expected ports 7..42")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bundle, source = sys.argv[1], sys.argv[2]
    ids = parameter_ids(source)
    programs = factory_programs(source)
    if len(ids) != PARAMETER_COUNT or len(programs) != 10:
        sys.exit(f"read {len(ids)} parameter IDs and {len(programs)} programs from {source}")
    graph = load(bundle)
    found = plugin_problems(graph) + port_problems(graph, ids) + preset_problems(graph, ids, programs) + ui_problems(graph, ids)
    for problem in found:
        print("FAIL", problem)
    if found:
        sys.exit(f"{len(found)} problems in {bundle}")
    print(f"{bundle}: class, licence, features, 43 ports in order, 10 presets of {PARAMETER_COUNT} values, the UI")


if __name__ == "__main__":
    main()
