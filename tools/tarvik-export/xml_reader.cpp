// Reads the export host's XML back through the platform's XML parser.
#include "xml_reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "plat/xml/xml.h"
#include "xml_writer.h"

namespace vlmexport {
namespace {

// Loads an exported XML file whole, parses it and copies its elements into plain structs.
// ReadCatalogXml checks the root's name, namespace and version before it touches the caller's
// catalog, then walks the children in file order; ReadField copies a field element's texts and
// ReadNumber guards the numeric attributes. A bad album or missing id ends the read, while
// elements of other names are skipped.
ExportedField ReadField(const plat::XmlNode& node) {
  return {node.Attribute("name"), node.Attribute("type"), node.Text()};
}

bool ReadNumber(const std::string& text, std::uint64_t* value) {
  // Nineteen digits stay below 2^64, so stoull cannot overflow and throw; signs and blanks are
  // refused too. On failure *value keeps what the caller put there.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoull(text);
  return true;
}

}  // namespace

const ExportedField* ExportedAlbum::Find(const std::string& name) const {
  // A linear search: with duplicate names the first in file order wins, and the pointer holds only
  // while the fields are not changed.
  for (const ExportedField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

bool ReadCatalogXml(const std::string& path, ExportedCatalog* catalog, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  plat::XmlDocument document;
  // The limit follows the file's own size, so a large export is not turned down for its length.
  document.SetMaxBytes(text.size() + 1);
  if (document.LoadXml(text) != plat::XmlLoadStatus::Ok) {
    *error = "not well-formed: " + document.ParseError();
    return false;
  }
  const plat::XmlNode root = document.DocumentElement();
  if (root.LocalName() != "catalog" || root.NamespaceUri() != kXmlNamespace) {
    *error = "the root element is not an exported catalog";
    return false;
  }
  std::uint64_t version = 0;
  if (!ReadNumber(root.Attribute("version"), &version) || version != static_cast<std::uint64_t>(kXmlFormatVersion)) {
    *error = "unknown format version \"" + root.Attribute("version") + "\"";
    return false;
  }
  catalog->version = static_cast<int>(version);
  // From here on the caller's catalog is being changed: a later failure leaves it with the albums
  // read so far.
  catalog->albums.clear();
  catalog->missing.clear();
  std::uint64_t declared = 0;
  // An attribute that is absent, malformed or over 32 bits, such as 4294967296, counts as 0 rather
  // than as an error.
  catalog->declaredAlbums = ReadNumber(root.Attribute("albums"), &declared) && declared <= 0xFFFFFFFFu
                                ? static_cast<plat::DWORD>(declared)
                                : 0;
  for (const plat::XmlNode& albumNode : root.ChildElements()) {
    if (albumNode.LocalName() == "missing") {
      std::uint64_t id = 0;
      if (!ReadNumber(albumNode.Attribute("id"), &id) || id > 0xFFFFFFFFu) {
        *error = "a missing album without a valid id";
        return false;
      }
      catalog->missing.push_back(static_cast<plat::DWORD>(id));
      continue;
    }
    if (albumNode.LocalName() != "album") continue;
    ExportedAlbum album;
    std::uint64_t id = 0;
    if (!ReadNumber(albumNode.Attribute("id"), &id) || id > 0xFFFFFFFFu) {
      *error = "an album without a valid id";
      return false;
    }
    album.id = static_cast<plat::DWORD>(id);
    for (const plat::XmlNode& child : albumNode.ChildElements()) {
      const std::string name = child.LocalName();
      if (name == "field") {
        album.fields.push_back(ReadField(child));
      } else if (name == "picture") {
        ExportedPicture picture{child.Attribute("name"), 0};
        // An unreadable size leaves the 0 set above; unlike a bad id, it does not reject the file.
        ReadNumber(child.Attribute("size"), &picture.size);
        album.pictures.push_back(picture);
      } else if (name == "track") {
        ExportedTrack track;
        std::uint64_t index = 0;
        ReadNumber(child.Attribute("index"), &index);
        track.index = static_cast<int>(index);
        for (const plat::XmlNode& field : child.ChildElements())
          if (field.LocalName() == "field") track.fields.push_back(ReadField(field));
        album.tracks.push_back(std::move(track));
      }
    }
    catalog->albums.push_back(std::move(album));
  }
  return true;
}

}  // namespace vlmexport
