// murmex_lv2_turtle BUNDLE_DIR: rewrites BUNDLE_DIR/dsp.ttl as written by the framework's LV2
// helper into metadata that LV2 hosts and linters accept without notes:
//  - an lv2:Parameter's default, minimum and maximum become decimal literals ("1.0", not "1",
//    which Turtle reads as an integer where LV2 asks for a float);
//  - every parameter gets an rdfs:comment from the parameter table, every port one of its own;
//  - the plug-in is declared an lv2:SpectralPlugin and carries its doap:license;
//  - the maintainer's empty mailbox (`foaf:mbox <>`, which resolves to the Turtle file itself and
//    is shown by hosts as the author's e-mail address) goes.
// Running it twice gives the same file. It fails (status 1, nothing written) when the helper's
// output no longer has the shape it expects, so a framework update cannot drop the metadata quietly.
#include "core/ParameterTable.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kLicence = "<https://spdx.org/licenses/GPL-3.0-or-later>";
constexpr const char* kPluginClass = "lv2:SpectralPlugin";

// The framework's ports, by symbol: what each carries for this plug-in.
const std::map<std::string, std::string>& portComments()
{
    static const std::map<std::string, std::string> comments = {
        {"audio_in_1", "Main input, left: the voice in synth mode (mixed with the right), the carrier in input mode."},
        {"audio_in_2", "Main input, right: the voice, which is analysed in twelve bands."},
        {"audio_in_3", "Side-chain input, left channel (the carrier is read from the right channel)."},
        {"audio_in_4", "Side-chain input, right: the carrier in input mode when the side-chain switch is on."},
        {"audio_out_1", "Vocoded output, left."},
        {"audio_out_2", "Vocoded output, right."},
        {"in", "Notes for the synthesiser, MIDI program changes, parameter changes and the host's transport."},
        {"out", "Parameter changes made in the plug-in's own editor."},
        {"latency", "The analysis delay in frames, which hosts compensate."},
        {"freeWheeling", "Set by the host while it renders faster than real time."},
        {"enabled", "The host's bypass switch: 0 passes the input through."},
    };
    return comments;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "\tlv2:maximum 1 ." -> "\tlv2:maximum 1.0 ."; a literal with a point or an exponent stays.
std::string asDecimal(const std::string& line, const std::string& key)
{
    const std::string rest = line.substr(key.size());
    const auto end = rest.find(' ');
    std::string number = rest.substr(0, end);
    if (number.find_first_of(".eE") == std::string::npos)
        number += ".0";
    return key + number + (end == std::string::npos ? "" : rest.substr(end));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: murmex_lv2_turtle BUNDLE_DIR\n";
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/dsp.ttl";
    std::ifstream in(path);
    if (!in) {
        std::cerr << "murmex_lv2_turtle: cannot read " << path << "\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();

    std::map<std::string, std::string> parameterComments;
    for (const auto& info : murmex::kParameterTable)
        parameterComments[info.id] = info.description;

    std::vector<std::string> out;
    std::set<std::string> commentedParameters, commentedPorts;
    std::string parameter;  // inside a parameter's block: its ID
    std::string portSymbol; // the port whose lv2:symbol came last
    bool classDeclared = false, licenceDeclared = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
        if (startsWith(line, "plug:") && line.find(' ') == std::string::npos && next == "\ta lv2:Parameter ;") {
            parameter = line.substr(5);
            if (parameterComments.count(parameter) == 0) {
                std::cerr << "murmex_lv2_turtle: parameter " << parameter << " is not in the parameter table\n";
                return 1;
            }
        }
        if (!parameter.empty()) {
            bool handled = false;
            for (const std::string key : {"\tlv2:default ", "\tlv2:minimum ", "\tlv2:maximum "})
                if (startsWith(line, key)) {
                    out.push_back(asDecimal(line, key));
                    handled = true;
                }
            if (!handled)
                out.push_back(line);
            if (startsWith(line, "\trdfs:label ")) {
                if (!startsWith(next, "\trdfs:comment "))
                    out.push_back("\trdfs:comment " + quoted(parameterComments[parameter]) + " ;");
                commentedParameters.insert(parameter);
            }
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, " .") == 0)
                parameter.clear();
            continue;
        }
        if (line == "\ta lv2:Plugin ;" || line == std::string("\ta lv2:Plugin , ") + kPluginClass + " ;") {
            out.push_back(std::string("\ta lv2:Plugin , ") + kPluginClass + " ;");
            classDeclared = true;
            continue;
        }
        if (line == "\t\tfoaf:mbox <> ;")
            continue;
        out.push_back(line);
        if (startsWith(line, "\tdoap:name ")) {
            if (!startsWith(next, "\tdoap:license "))
                out.push_back(std::string("\tdoap:license ") + kLicence + " ;");
            licenceDeclared = true;
        }
        if (startsWith(line, "\t\tlv2:symbol \"")) {
            portSymbol = line.substr(14, line.find('"', 14) - 14);
            if (portComments().count(portSymbol) == 0) {
                std::cerr << "murmex_lv2_turtle: port " << portSymbol << " has no comment\n";
                return 1;
            }
        }
        if (startsWith(line, "\t\tlv2:name ") && !portSymbol.empty()) {
            if (!startsWith(next, "\t\trdfs:comment "))
                out.push_back("\t\trdfs:comment " + quoted(portComments().at(portSymbol)) + " ;");
            commentedPorts.insert(portSymbol);
            portSymbol.clear();
        }
    }

    if (commentedParameters.size() != murmex::kParameterTable.size() || commentedPorts.size() != portComments().size()
        || !classDeclared || !licenceDeclared) {
        std::cerr << "murmex_lv2_turtle: " << path << " is not shaped as expected (" << commentedParameters.size()
                  << " parameters, " << commentedPorts.size() << " ports, class " << classDeclared << ", licence "
                  << licenceDeclared << ")\n";
        return 1;
    }
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        for (const auto& line : out)
            file << line << '\n';
        if (!file) {
            std::cerr << "murmex_lv2_turtle: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "murmex_lv2_turtle: cannot replace " << path << "\n";
        return 1;
    }
    return 0;
}
