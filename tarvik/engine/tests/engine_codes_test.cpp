// Every failure-site code of the engine, pinned to its number: callers and logs outside the suite
// know the numbers, so a renamed or renumbered code must show here.
#include <gtest/gtest.h>

#include "engine/engine_codes.h"

namespace {

// Walks a table of codes and compares each with a number written out by hand, so neither side is
// derived from the other. A removed or renamed constant stops the file from compiling, while a
// changed value fails at run time. Only codes with a row are checked, so a new one needs a row of
// its own. The numbers have gaps, such as 0x81110086 followed by 0x81110097, so a row's position
// does not tell its number.
TEST(EngineCodes, EveryNamedCodeKeepsItsNumber) {
  const struct {
    // Typed by hand beside the constant: the compiler does not check that the two agree, and the
    // failure message relies on this text to tell which row broke.
    const char* what;
    // Not every row is a failure: kPictureKeptInRecord is 1, and its clear top bit makes it a
    // success by the HRESULT convention.
    plat::HRESULT code;
    // Unsigned because values such as 0x81110071 exceed the signed 32-bit maximum, and brace
    // initialization would reject them as narrowing.
    std::uint32_t number;
  } cases[] = {
      {"kWrongThreadCreate", tarvik::kWrongThreadCreate, 0x81110071},
      {"kWrongThreadOpen", tarvik::kWrongThreadOpen, 0x81110072},
      {"kWrongThreadClose", tarvik::kWrongThreadClose, 0x81110073},
      {"kWrongThreadGetRecord", tarvik::kWrongThreadGetRecord, 0x81110074},
      {"kWrongThreadDeleteRecord", tarvik::kWrongThreadDeleteRecord, 0x81110075},
      {"kWrongThreadCreateRecord", tarvik::kWrongThreadCreateRecord, 0x81110076},
      {"kWrongThreadBeginBatch", tarvik::kWrongThreadBeginBatch, 0x81110077},
      {"kBeginBatchClosed", tarvik::kBeginBatchClosed, 0x81110078},
      {"kWrongThreadEndBatch", tarvik::kWrongThreadEndBatch, 0x81110079},
      {"kEndBatchClosed", tarvik::kEndBatchClosed, 0x8111007A},
      {"kWrongThreadListIds", tarvik::kWrongThreadListIds, 0x8111007B},
      {"kWrongThreadDistinctQuery", tarvik::kWrongThreadDistinctQuery, 0x8111007C},
      {"kWrongThreadGetInfo", tarvik::kWrongThreadGetInfo, 0x8111007D},
      {"kMutexWaitFailed", tarvik::kMutexWaitFailed, 0x8111007E},
      {"kBucketReadFailed", tarvik::kBucketReadFailed, 0x8111007F},
      {"kDeleteWhileClosed", tarvik::kDeleteWhileClosed, 0x81110080},
      {"kDeleteReadFailed", tarvik::kDeleteReadFailed, 0x81110081},
      {"kDeleteWriteFailed", tarvik::kDeleteWriteFailed, 0x81110082},
      {"kSaveWhileClosed", tarvik::kSaveWhileClosed, 0x81110083},
      {"kSaveReadFailed", tarvik::kSaveReadFailed, 0x81110084},
      {"kSaveWriteFailed", tarvik::kSaveWriteFailed, 0x81110085},
      {"kPictureEmpty", tarvik::kPictureEmpty, 0x81110086},
      {"kGetInfoClosed", tarvik::kGetInfoClosed, 0x81110097},
      {"kFindArtistClosed", tarvik::kFindArtistClosed, 0x81110098},
      {"kGetArtistNamesClosed", tarvik::kGetArtistNamesClosed, 0x81110099},
      {"kArtistOperationClosed", tarvik::kArtistOperationClosed, 0x8111009A},
      {"kCatalogUnusable", tarvik::kCatalogUnusable, 0x8111009B},
      {"kAlreadyOpen", tarvik::kAlreadyOpen, 0x8111009C},
      {"kCreateWhileOpen", tarvik::kCreateWhileOpen, 0x8111009D},
      {"kSettingsReadFailed", tarvik::kSettingsReadFailed, 0x8111009E},
      {"kSettingsWriteFailed", tarvik::kSettingsWriteFailed, 0x8111009F},
      {"kPictureReadFailed", tarvik::kPictureReadFailed, 0x811100A0},
      {"kPictureFileFailed", tarvik::kPictureFileFailed, 0x811100A1},
      {"kPictureWriteFailed", tarvik::kPictureWriteFailed, 0x811100A2},
      {"kPictureKeptInRecord", tarvik::kPictureKeptInRecord, 0x00000001},
      {"kIndexUnreadable", tarvik::kIndexUnreadable, 0x811100A4},
      {"kNoArtistDictionaryForNames", tarvik::kNoArtistDictionaryForNames, 0x811100A5},
      {"kNoArtistDictionary", tarvik::kNoArtistDictionary, 0x811100A6},
      {"kErrNoTracks", tarvik::kErrNoTracks, 0x811100A7},
      {"kErrStoredTypeUnknown", tarvik::kErrStoredTypeUnknown, 0x811100AB},
      {"kErrCategoryNotText", tarvik::kErrCategoryNotText, 0x811100AC},
      {"kArtistRebuildWithoutDatabase", tarvik::kArtistRebuildWithoutDatabase, 0x811100AF},
      {"kQueryRunning", tarvik::kQueryRunning, 0x811100B3},
  };
  // The cast compares bit patterns: 0x81110071 held in a signed 32-bit value reads as -2129592207.
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row.
  for (const auto& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.number) << c.what;
}

}  // namespace
