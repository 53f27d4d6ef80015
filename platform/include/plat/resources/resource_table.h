#pragma once
// The tables a resource module carries. A library is a resource module when it exports
// VlmGetResources (C linkage) answering a table of this layout; nls/en and every language library
// generate theirs from text sources with make_resource_tables.py.
// Rows are sorted: strings and menus by id, binaries by type (upper case) and then id.
#include <stdint.h>

#define VLM_RESOURCE_LAYOUT 1
#define VLM_RESOURCE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

struct VlmStringResource {
  uint32_t id;
  uint32_t length;  // bytes of UTF-8, without the NUL that follows them
  const char* text;
};

struct VlmMenuItemResource {
  uint32_t id;     // command id; 0 for popups and separators
  uint32_t flags;  // MF_* values of plat/resources/menu.h
  const char* text;
  uint32_t childCount;  // popups only
  const struct VlmMenuItemResource* children;
};

struct VlmMenuResource {
  uint32_t id;
  uint32_t itemCount;
  const struct VlmMenuItemResource* items;
};

struct VlmBinaryResource {
  const char* type;  // "BITMAP", "PNG", ... (upper case)
  uint32_t id;
  uint32_t size;
  const unsigned char* data;
};

struct VlmResourceTable {
  uint32_t layout;  // VLM_RESOURCE_LAYOUT
  const char* languageCode;
  uint32_t stringCount;
  const struct VlmStringResource* strings;
  uint32_t menuCount;
  const struct VlmMenuResource* menus;
  uint32_t binaryCount;
  const struct VlmBinaryResource* binaries;
};

typedef const struct VlmResourceTable* (*VlmGetResourcesFn)(void);

}  // extern "C"

#define VLM_RESOURCE_ENTRY_NAME "VlmGetResources"
