/*
 * Finds a section by name in a 64-bit little-endian ELF file and copies its bytes out, reporting
 * the outcome as a Windows-style error code. ReadElfSection checks the header, loads the section
 * table and the table of names, then walks the sections until a name matches. File reads go
 * through ElfFile, which refuses ranges outside the file.
 */
#include "elf_section_reader.h"

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "plat/module/version_info.h"

namespace plat::detail {
namespace {

class ElfFile {
 public:
  explicit ElfFile(std::ifstream& in) : in_(in) {
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
  }

  // Reads [offset, offset + n) when it lies inside the file.
  bool Read(std::uint64_t offset, void* dest, std::uint64_t n) {
    // Written as a subtraction because offset + n could wrap around. In a file of 100 bytes,
    // offset 90 with n 20 fails, as 20 > 10.
    if (offset > size_ || n > size_ - offset) return false;
    // A failed earlier read leaves error bits set that would make the seek fail too.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in_.read(static_cast<char*>(dest), static_cast<std::streamsize>(n)));
  }

  std::uint64_t size() const { return size_; }

 private:
  std::ifstream& in_;
  std::uint64_t size_ = 0;
};

bool ReadHeader(ElfFile& file, Elf64_Ehdr& header) {
  if (!file.Read(0, &header, sizeof header)) return false;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == ELFDATA2LSB;
}

// Section headers, with the extended numbering of files with very many sections.
bool ReadSectionHeaders(ElfFile& file, const Elf64_Ehdr& header, std::vector<Elf64_Shdr>& sections,
                        std::uint32_t& nameIndex) {
  if (header.e_shoff == 0) return true;  // no section table: no section found
  // The table is read straight into an array of Elf64_Shdr, so the entry size must match exactly.
  if (header.e_shentsize != sizeof(Elf64_Shdr)) return false;
  Elf64_Shdr first{};
  if (!file.Read(header.e_shoff, &first, sizeof first)) return false;
  // When the count or the name table index doesn't fit its header field, ELF keeps it in section
  // 0, in sh_size or sh_link.
  std::uint64_t count = header.e_shnum ? header.e_shnum : first.sh_size;
  nameIndex = header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
  // Bounds the count before memory is allocated for it: 6400 bytes hold at most 100 headers of 64
  // bytes. A count of zero fails as well, since no index is below it.
  if (count > file.size() / sizeof(Elf64_Shdr) || nameIndex >= count) return false;
  sections.resize(count);
  return file.Read(header.e_shoff, sections.data(), count * sizeof(Elf64_Shdr));
}

// Allocates before Read checks the range, so callers must limit sh_size first.
bool ReadBytes(ElfFile& file, const Elf64_Shdr& section, std::vector<BYTE>& out) {
  out.resize(section.sh_size);
  return file.Read(section.sh_offset, out.data(), section.sh_size);
}

}  // namespace

// Returns 0 on success; out is meaningful only then.
DWORD ReadElfSection(const std::string& path, const std::string& name, size_t maxBytes,
                     std::vector<BYTE>& out) {
  out.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
  if (!std::filesystem::is_regular_file(path, ec)) return ERROR_BAD_EXE_FORMAT;
  std::ifstream in(path, std::ios::binary);
  if (!in) return static_cast<DWORD>(ERROR_ACCESS_DENIED);
  ElfFile file(in);
  Elf64_Ehdr header{};
  if (!ReadHeader(file, header)) return ERROR_BAD_EXE_FORMAT;
  std::vector<Elf64_Shdr> sections;
  std::uint32_t nameIndex = 0;
  if (!ReadSectionHeaders(file, header, sections, nameIndex)) return ERROR_BAD_EXE_FORMAT;
  // Only a file without a section table gets here with no sections, so indexing by nameIndex below
  // is valid.
  if (sections.empty()) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  const Elf64_Shdr& namesSection = sections[nameIndex];
  // A NOBITS section occupies no bytes in the file, so it can't hold the names.
  if (namesSection.sh_type == SHT_NOBITS || namesSection.sh_size > file.size()) return ERROR_BAD_EXE_FORMAT;
  std::vector<BYTE> names;
  if (!ReadBytes(file, namesSection, names)) return ERROR_BAD_EXE_FORMAT;
  for (const auto& section : sections) {
    if (section.sh_name >= names.size()) continue;
    const char* begin = reinterpret_cast<const char*>(names.data()) + section.sh_name;
    size_t room = names.size() - section.sh_name;
    // strnlen stops at the end of the table even if the last name lacks its terminator. Comparing
    // lengths first keeps a mere prefix from matching.
    if (strnlen(begin, room) != name.size() || name.compare(0, name.size(), begin, name.size()) != 0) continue;
    // The first section with the name decides the result; later ones with the same name aren't
    // tried.
    if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > maxBytes)
      return ERROR_RESOURCE_DATA_NOT_FOUND;
    return ReadBytes(file, section, out) ? 0 : ERROR_BAD_EXE_FORMAT;
  }
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace plat::detail
