// The English language library; its resource tables are generated from the text sources beside this file.
extern "C" __attribute__((visibility("default"))) const char* NlsLanguageCode() { return "en"; }
