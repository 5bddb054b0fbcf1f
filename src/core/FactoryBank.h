#pragma once
// The factory bank: ten programs as "zel" XML text, compiled in from resources/factory_bank.xml.

#include <string>
#include <vector>

namespace murmex {
extern const char* const kFactoryBankXml;

// [any-thread] The factory programs' names in slot order, read from the bank text as the processor
// reads it (a program without a name is "Not Saved"). Needs no processor instance, so a host's
// preset browser can list them before any instance exists.
std::vector<std::string> factoryProgramNames();
}
