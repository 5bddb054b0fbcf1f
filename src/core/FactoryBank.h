#pragma once
// The factory bank: ten programs as "zel" XML text, compiled in from resources/factory_bank.xml.

namespace murmex {
extern const char* const kFactoryBankXml;
}
