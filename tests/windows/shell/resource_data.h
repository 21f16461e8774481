// Reading a module's resources in the tests: raw bytes, the full inventory,
// and the two modules whose resources are checked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace graylark::testing {

// The bytes of one resource, or an empty span when the module lacks it.
std::span<std::uint8_t const> ResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name);

// Every resource of the module as "type/name/language", integer names
// written as #number, in the order the module lists them.
std::vector<std::string> ResourceInventory(HMODULE module);

// The test program itself, which is built with the program's resources.
HMODULE TestProgram();

// graylark.exe of the same build, loaded for its resources only; null when
// it cannot be loaded.
HMODULE ShippedProgram();

}  // namespace graylark::testing
