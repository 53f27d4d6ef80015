/*
 * Turns a registry tree into JSON text and back. EncodeHive and DecodeHive handle the outer
 * document, while EncodeBody and DecodeBody call themselves for each subkey, so the nesting of the
 * JSON follows that of the keys. Text and numbers are written readably where that loses nothing
 * and as hex otherwise. The checks made while reading report through Fail, which throws, so a
 * caller gets a complete tree or none at all.
 */
#include "hive_codec.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "plat/bytes.h"
#include "plat/registry/registry.h"

namespace plat::reg {
namespace {

constexpr const char* kFormat = "velmorin-registry-hive";
// DecodeHive accepts exactly this number, and HiveStore moves a file that fails to decode aside as
// damaged. Raising it without reading the old form too would set aside the hives users already
// have.
constexpr int kVersion = 1;

[[noreturn]] void Fail(const std::string& what) { throw HiveFormatError(what); }

std::string ToHex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The bytes must be unsigned: 0xE9 gives the indexes 14 and 9, while a negative char would index
  // before the table.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FromHex(const std::string& hex) {
  // An even length also keeps hex[i + 1] in the loop within the text.
  if (hex.size() % 2 != 0) Fail("odd number of hex digits");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) Fail("bad hex digit");
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// ---- writing ----

void PutName(Json::Value& obj, const std::string& name) {
  // GetName insists on exactly one of the two members, so both must not be written.
  if (IsValidUtf8(name)) obj["name"] = name;
  else obj["name_hex"] = ToHex(name);
}

Json::Value EncodeValue(const RegValue& v) {
  Json::Value obj(Json::objectValue);
  PutName(obj, v.name);
  obj["type"] = Json::UInt(v.type);
  // Data that does not fit its type's readable form falls through to hex. A REG_DWORD of three
  // bytes, for example, keeps its odd length that way.
  if (v.type == REG_SZ && IsValidUtf8(v.data)) {
    obj["sz"] = v.data;
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    // The bytes 01 02 00 00 become the number 513, and DecodeData turns 513 back into the same
    // four bytes.
    obj["dword"] = Json::UInt(LoadLe32(v.data.data()));
  } else {
    obj["hex"] = ToHex(v.data);
  }
  return obj;
}

// Writes no name, since the root has none; the loop below names each child before descending into
// it.
void EncodeBody(const RegNode& node, Json::Value& obj) {
  if (!node.values().empty()) {
    Json::Value& values = obj["values"] = Json::Value(Json::arrayValue);
    for (const RegValue& v : node.values()) values.append(EncodeValue(v));
  }
  if (!node.children().empty()) {
    Json::Value& keys = obj["keys"] = Json::Value(Json::arrayValue);
    for (const auto& child : node.children()) {
      Json::Value k(Json::objectValue);
      PutName(k, child->name());
      EncodeBody(*child, k);
      keys.append(std::move(k));
    }
  }
}

// ---- reading ----

const Json::Value& Member(const Json::Value& obj, const char* name, Json::ValueType type) {
  // Reading an absent member of a const object gives a null value and adds nothing. An explicit
  // null in the file therefore counts as absent too.
  const Json::Value& m = obj[name];
  if (!m.isNull() && m.type() != type) Fail(std::string("member \"") + name + "\" has the wrong type");
  return m;
}

std::string GetName(const Json::Value& obj) {
  const Json::Value& plain = Member(obj, "name", Json::stringValue);
  const Json::Value& hex = Member(obj, "name_hex", Json::stringValue);
  // The two tests are equal when both members are there or both are missing, and either case is an
  // error.
  if (plain.isNull() == hex.isNull()) Fail("an entry needs exactly one of \"name\" and \"name_hex\"");
  return plain.isNull() ? FromHex(hex.asString()) : plain.asString();
}

std::string DecodeData(const Json::Value& obj, DWORD type) {
  const Json::Value& sz = Member(obj, "sz", Json::stringValue);
  const Json::Value& hex = Member(obj, "hex", Json::stringValue);
  // Not fetched through Member, because the parser stores whole numbers under one of two types
  // depending on their size; the range is checked below.
  const Json::Value& dword = obj["dword"];
  // Counts the missing members: with exactly one of three present the sum is 2.
  if (sz.isNull() + hex.isNull() + dword.isNull() != 2) Fail("a value needs exactly one of sz, dword, hex");
  // Hex is accepted for every type, so this comes before the checks that tie sz and dword to
  // theirs.
  if (!hex.isNull()) return FromHex(hex.asString());
  if (!sz.isNull()) {
    if (type != REG_SZ) Fail("\"sz\" data on a value that is not REG_SZ");
    return sz.asString();
  }
  if (type != REG_DWORD || !dword.isIntegral() || !dword.isUInt()) Fail("bad \"dword\" data");
  return Le32Bytes(dword.asUInt());
}

void DecodeValues(const Json::Value& list, RegNode& node) {
  for (const Json::Value& v : list) {
    if (!v.isObject()) Fail("a value is not an object");
    std::string name = GetName(v);
    const Json::Value& type = v["type"];
    if (!type.isIntegral() || !type.isUInt()) Fail("a value has no valid \"type\"");
    if (node.FindValue(name)) Fail("value \"" + name + "\" appears twice");
    node.SetValue(name, type.asUInt(), DecodeData(v, type.asUInt()));
  }
}

void DecodeBody(const Json::Value& obj, RegNode& node) {
  // A missing list arrives as null, and looping over null does nothing, so absent and empty lists
  // decode alike.
  DecodeValues(Member(obj, "values", Json::arrayValue), node);
  for (const Json::Value& k : Member(obj, "keys", Json::arrayValue)) {
    if (!k.isObject()) Fail("a key is not an object");
    std::string name = GetName(k);
    // A backslash separates the parts of a key path, so a key named "A\B" could not be told from B
    // inside A. Value names have no such limit and may be empty.
    if (name.empty() || name.find('\\') != std::string::npos) Fail("bad key name \"" + name + "\"");
    bool added = false;
    RegNode* child = node.AddChild(name, &added);
    if (!added) Fail("key \"" + name + "\" appears twice");
    DecodeBody(k, *child);
  }
}

}  // namespace

std::unique_ptr<RegNode> DecodeHive(std::string_view bytes) {
  Json::CharReaderBuilder builder;
  // Strict mode refuses comments, repeated member names and text after the document.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value doc;
  std::string errors;
  if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &doc, &errors))
    Fail("not JSON: " + errors.substr(0, errors.find('\n')));
  // Must come before the lookups below, since indexing an array or a number by name is an error in
  // the library.
  if (!doc.isObject()) Fail("the document is not an object");
  if (doc["format"] != kFormat) Fail("not a registry hive (no \"format\" member)");
  if (doc["version"] != kVersion) Fail("unknown hive version");
  const Json::Value& root = doc["root"];
  if (!root.isObject()) Fail("no \"root\" object");
  auto node = std::make_unique<RegNode>();
  DecodeBody(root, *node);
  return node;
}

std::string EncodeHive(const RegNode& root) {
  Json::Value doc(Json::objectValue);
  doc["format"] = kFormat;
  doc["version"] = kVersion;
  Json::Value body(Json::objectValue);
  EncodeBody(root, body);
  doc["root"] = std::move(body);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, doc) + "\n";
}

}  // namespace plat::reg
