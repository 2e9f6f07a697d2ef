#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "platform/Result.h"

// kovareg: the registry by hand.
//
//   kovareg set KEY NAME TYPE DATA      TYPE dword | sz | binary
//   kovareg get KEY NAME
//   kovareg list KEY
//   kovareg delete KEY [NAME] [--recursive]
//
// KEY is a path below HKEY_LOCAL_MACHINE, levels separated by backslashes; a leading
// "HKEY_LOCAL_MACHINE\" or "HKLM\" is accepted and dropped. DATA of a dword is decimal or
// 0x-prefixed hexadecimal, 0 to 4294967295; of a binary value hexadecimal bytes, as
// "01 02 ff" or "0102ff"; of an sz the text as it stands (a text that starts with "-" goes
// after "--": kovareg set KEY NAME sz -- -text).
//
// get prints the data alone on one line: a dword as "0x00000360 (864)", an sz as its text,
// binary data as "01 02 ff". list prints each subkey as "NAME\" and then each value as
// "NAME    REG_DWORD    0x00000360 (864)" (REG_SZ with its text, control characters shown
// as \n, \t, \xHH so that every value keeps to one line; REG_BINARY as hex bytes).
// delete removes a value when NAME is given, else the key; a key with subkeys needs
// --recursive.
//
// Exit status: 0 done; 1 the registry refused (the message ends with "(error N)", the
// Windows error number); 2 a malformed command line or DATA.
namespace kova::kovareg {

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

// The pieces of the command, for its tests.
platform::Result<uint32_t> parseDword(std::string_view text);
platform::Result<std::vector<uint8_t>> parseBinary(std::string_view text);
// KEY without an optional leading "HKEY_LOCAL_MACHINE\" or "HKLM\" (or either alone).
std::string keyBelowMachine(std::string_view key);
// The data as get prints it.
std::string formatData(const platform::RegData &data);

}  // namespace kova::kovareg
