#!/usr/bin/python3
"""The LV2 bundle's Turtle, read by a real RDF parser (rdflib) as the LV2 linter reads it:

    lv2_turtle_test.py BUNDLE-DIR

- the plug-in is an lv2:Plugin of a more precise class (lv2:SpectralPlugin) and names its licence;
- every lv2:Parameter has a label, a comment, and a default, minimum and maximum that are float
  literals (decimal, float or double: an integer literal such as `1` is what the linter refuses)
  with minimum <= default <= maximum; the plug-in lists each one as readable and writable;
- every port has a comment, and a control port's range is made of float literals too;
- no author e-mail that is really a file (an empty `foaf:mbox <>` resolves to the Turtle file).
Run with Debian's own python3, where python3-rdflib is installed.
"""
import os
import sys

from rdflib import Graph, Literal, Namespace, RDF, RDFS, URIRef
from rdflib.namespace import XSD

LV2 = Namespace("http://lv2plug.in/ns/lv2core#")
DOAP = Namespace("http://usefulinc.com/ns/doap#")
FOAF = Namespace("http://xmlns.com/foaf/0.1/")
PATCH = Namespace("http://lv2plug.in/ns/ext/patch#")
URI = URIRef("https://quorvane.example/plugins/murmex")
FLOAT_TYPES = {XSD.decimal, XSD.float, XSD.double}
PARAMETER_COUNT = 34


def load(bundle):
    graph = Graph()
    for name in ("manifest.ttl", "dsp.ttl", "ui.ttl"):
        path = os.path.join(bundle, name)
        graph.parse(path, format="turtle", publicID="file://" + os.path.abspath(path))
    return graph


def problems_in(graph):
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

    parameters = sorted(graph.subjects(RDF.type, LV2.Parameter))
    if len(parameters) != PARAMETER_COUNT:
        found.append(f"{len(parameters)} lv2:Parameter subjects, expected {PARAMETER_COUNT}")
    for listing in (PATCH.writable, PATCH.readable):
        if set(graph.objects(URI, listing)) != set(parameters):
            found.append(f"{listing} does not list exactly the parameters")
    for subject in parameters:
        name = str(subject).rsplit(":", 1)[-1]
        found += [f"{name}: {p}" for p in range_problems(graph, subject, required=True)]
        if graph.value(subject, RDFS.label) is None:
            found.append(f"{name}: no rdfs:label")

    ports = list(graph.objects(URI, LV2.port))
    if not ports:
        found.append("no ports")
    for port in ports:
        symbol = str(graph.value(port, LV2.symbol))
        found += [f"port {symbol}: {p}" for p in range_problems(graph, port, required=False)]
    return found


def range_problems(graph, subject, required):
    found = []
    comment = graph.value(subject, RDFS.comment)
    if not isinstance(comment, Literal) or not str(comment).strip():
        found.append("no rdfs:comment")
    values = {}
    for key in (LV2.default, LV2.minimum, LV2.maximum):
        value = graph.value(subject, key)
        short = key.split("#")[-1]
        if value is None:
            if required:
                found.append(f"no lv2:{short}")
            continue
        if not isinstance(value, Literal) or value.datatype not in FLOAT_TYPES:
            found.append(f"lv2:{short} not a float ({value!r})")
            continue
        values[short] = float(value)
    if len(values) == 3 and not values["minimum"] <= values["default"] <= values["maximum"]:
        found.append(f"default outside its range: {values}")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = problems_in(load(sys.argv[1]))
    for problem in found:
        print("FAIL", problem)
    if found:
        sys.exit(f"{len(found)} problems in {sys.argv[1]}")
    print(f"{sys.argv[1]}: class, licence, {PARAMETER_COUNT} parameters and every port as LV2 asks")


if __name__ == "__main__":
    main()
