// A loader image as the bench sees it: entry point, loadable segments and symbols of the ELF.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ElfSymbol
{
    uint32_t value = 0;
    uint32_t size = 0;
    unsigned type = 0;  // STT_NOTYPE 0, STT_OBJECT 1, STT_FUNC 2
};

struct LoaderImage
{
    uint32_t entry = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments;
    std::map<std::string, ElfSymbol> symbols;

    // Empty on success, else what is wrong with the file.
    std::string load(const std::string& path);
    bool has(const std::string& name) const { return symbols.count(name) != 0; }
    uint32_t at(const std::string& name) const;
    // Bytes of an object symbol as the image carries them.
    std::vector<uint8_t> objectBytes(const std::string& name) const;
};

}  // namespace bench
