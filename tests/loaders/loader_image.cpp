/*
 * Reads a 32-bit ELF file whole into memory, then keeps what a debugger needs to place and call
 * it: the entry point, the bytes of the loadable segments and a map of named symbols. load() fills
 * all three and must succeed before at() and objectBytes() give useful answers. objectBytes()
 * joins the two halves, using a symbol's address and size to cut its bytes out of a segment.
 */
#include "loader_image.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

// Copies the bytes instead of casting a pointer, so the offset needs no alignment. When the file
// is too short, out stays unchanged.
template <typename T> bool readAt(const std::vector<uint8_t>& file, size_t offset, T& out)
{
    if (offset + sizeof(T) > file.size())
        return false;
    std::copy(file.begin() + offset, file.begin() + offset + sizeof(T), reinterpret_cast<uint8_t*>(&out));
    return true;
}

}  // namespace

std::string LoaderImage::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened is an empty vector here, so it too is reported as not an ELF
    // file.
    Elf32_Ehdr eh{};
    if (!readAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return path + ": not an ELF file";
    entry = eh.e_entry;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph{};
        if (!readAt(file, eh.e_phoff + i * eh.e_phentsize, ph) || ph.p_offset + ph.p_filesz > file.size())
            return path + ": broken program header";
        // Uses the physical (load) address and the file size only; zero-filled memory beyond
        // p_filesz is not part of the segment.
        if (ph.p_type == PT_LOAD)
            segments.emplace_back(
                ph.p_paddr, std::vector<uint8_t>(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz));
    }
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh{}, strings{};
        if (!readAt(file, eh.e_shoff + i * eh.e_shentsize, sh))
            return path + ": broken section header";
        // For a symbol table, sh_link is the index of the section that holds its names.
        if (sh.sh_type != SHT_SYMTAB || !readAt(file, eh.e_shoff + sh.sh_link * eh.e_shentsize, strings))
            continue;
        for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= sh.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym s{};
            if (!readAt(file, sh.sh_offset + at, s) || strings.sh_offset + s.st_name >= file.size())
                continue;
            const char* name = reinterpret_cast<const char*>(file.data() + strings.sh_offset + s.st_name);
            // Unnamed symbols are dropped, and a later symbol replaces an earlier one of the same
            // name.
            if (*name != '\0')
                symbols[name] = ElfSymbol{s.st_value, s.st_size, ELF32_ST_TYPE(s.st_info)};
        }
    }
    return {};
}

// An unknown name gives 0, the same as a symbol whose value is 0; has() tells them apart.
uint32_t LoaderImage::at(const std::string& name) const
{
    const auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second.value;
}

std::vector<uint8_t> LoaderImage::objectBytes(const std::string& name) const
{
    // Throws std::out_of_range for an unknown name. The object must lie wholly inside one segment;
    // otherwise the result is empty.
    const ElfSymbol s = symbols.at(name);
    for (const auto& [address, bytes] : segments)
        if (s.value >= address && s.value + s.size <= address + bytes.size())
            return std::vector<uint8_t>(bytes.begin() + (s.value - address),
                                        bytes.begin() + (s.value - address + s.size));
    return {};
}

}  // namespace bench
