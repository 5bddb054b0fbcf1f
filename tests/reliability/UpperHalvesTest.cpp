// The plug-in's 256-bit code must clear the upper halves of the vector registers (vzeroupper)
// before it calls SSE code: on some processors every SSE instruction after 256-bit ones is slowed
// down until that is done. One such call (the band pass's call to its single-bin loop) made input
// mode a quarter slower. The compiler inserts the instruction at returns but not before every
// call, so the built plug-in's machine code is read back (objdump) and every call from a function
// that uses 256-bit registers into a function with SSE instructions is checked: going back from
// the call, a vzeroupper must come before any 256-bit instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Function {
    std::vector<std::string> instructions; // the text after the address, one per line
    bool wide = false;                      // uses a 256-bit register
    bool sse = false;                       // has an instruction without the VEX prefix on an xmm register
};

// "  e2328:\tcall   e1790 <name>" -> "call   e1790 <name>"; "" for other lines
std::string instructionText(const std::string& line)
{
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.find(':') > tab) return {};
    return line.substr(tab + 1);
}

std::map<std::string, Function> parseDisassembly(std::istream& in)
{
    std::map<std::string, Function> functions;
    Function* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        // "00000000000e1790 <murmex::SpectralVocoder::esserBinsFrom(int, int, float, float, float)>:"
        if (line.size() > 4 && line.compare(line.size() - 2, 2, ">:") == 0 && line.find('\t') == std::string::npos) {
            const auto open = line.find(" <");
            current = open == std::string::npos ? nullptr : &functions[line.substr(open + 2, line.size() - open - 4)];
            continue;
        }
        const std::string text = instructionText(line);
        if (current == nullptr || text.empty()) continue;
        current->instructions.push_back(text);
        if (text.find("%ymm") != std::string::npos) current->wide = true;
        if (text[0] != 'v' && text.find("%xmm") != std::string::npos) current->sse = true;
    }
    return functions;
}

struct Findings {
    std::vector<std::string> dirtyCalls; // "caller -> callee"
    int cleanCalls = 0;                  // calls from 256-bit code into SSE code that clear first
};

Findings findDirtyCalls(const std::map<std::string, Function>& functions)
{
    Findings findings;
    for (const auto& [name, function] : functions) {
        if (!function.wide) continue;
        const auto& code = function.instructions;
        for (size_t i = 0; i < code.size(); ++i) {
            const std::string& text = code[i];
            if (text.rfind("call", 0) != 0 && text.rfind("jmp", 0) != 0) continue;
            const auto open = text.find('<');
            if (open == std::string::npos || text.back() != '>') continue;
            const std::string callee = text.substr(open + 1, text.size() - open - 2);
            if (callee.find("+0x") != std::string::npos || callee == name) continue; // a jump inside a function
            const auto target = functions.find(callee);
            if (target == functions.end() || !target->second.sse) continue;
            bool clean = false;
            for (size_t k = i; k-- > 0;) {
                if (code[k].rfind("vzeroupper", 0) == 0) {
                    clean = true;
                    break;
                }
                if (code[k].find("%ymm") != std::string::npos) break;
            }
            if (clean)
                ++findings.cleanCalls;
            else
                findings.dirtyCalls.push_back(name + " -> " + callee);
        }
    }
    return findings;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines) all += "  " + line + "\n";
    return all;
}

} // namespace

// The check itself, on a cut-down dump of the call that once went without it.
TEST(UpperHalves, TheCheckFindsA256BitFunctionCallingSseCodeWithoutClearing)
{
    const std::string dump = "00000000000e1790 <Vocoder::singleBins(int)>:\n"
                             "   e1790:\tmov    %esi,%eax\n"
                             "   e17b8:\tmovaps %xmm0,%xmm4\n"
                             "   e17c0:\tret\n"
                             "\n"
                             "00000000000e2200 <Vocoder::bandsAvx2(int)>:\n"
                             "   e2200:\tvmovups %ymm3,0x68e0(%rax)\n"
                             "   e2321:\tvmovaps %xmm13,%xmm0\n"
                             "   e2328:\tcall   e1790 <Vocoder::singleBins(int)>\n"
                             "   e2330:\tvmovups %ymm2,0x60(%rax)\n"
                             "   e2338:\tvzeroupper\n"
                             "   e2340:\tmov    %r12,%rdi\n"
                             "   e2344:\tcall   e1790 <Vocoder::singleBins(int)>\n"
                             "   e2350:\tjmp    e2200 <Vocoder::bandsAvx2(int)+0x10>\n"
                             "   e2360:\tret\n";
    std::istringstream in(dump);
    const Findings findings = findDirtyCalls(parseDisassembly(in));
    ASSERT_EQ(findings.dirtyCalls.size(), 1u);
    EXPECT_EQ(findings.dirtyCalls[0], "Vocoder::bandsAvx2(int) -> Vocoder::singleBins(int)");
    EXPECT_EQ(findings.cleanCalls, 1);
}

TEST(UpperHalves, ThePluginClearsThemBeforeEveryCallFrom256BitCodeIntoSseCode)
{
    const std::string command = std::string("objdump -d --no-show-raw-insn -C '") + MURMEX_CLAP_PATH + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << "objdump could not read " << MURMEX_CLAP_PATH;

    std::istringstream in(text);
    const auto functions = parseDisassembly(in);
    int wideFunctions = 0;
    for (const auto& entry : functions) wideFunctions += entry.second.wide ? 1 : 0;
    // the plug-in has its AVX2 paths, and calls from them into SSE code that the compiler cleared for
    ASSERT_GT(wideFunctions, 10);
    const Findings findings = findDirtyCalls(functions);
    EXPECT_GT(findings.cleanCalls, 0);
    EXPECT_TRUE(findings.dirtyCalls.empty()) << "256-bit code calls SSE code without vzeroupper:\n"
                                             << join(findings.dirtyCalls);
}
