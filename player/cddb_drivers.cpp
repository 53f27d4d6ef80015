// The player's side of CDDB: it fills the lookup and submission requests from the disc in the
// drive and the catalog's settings, runs the online workers under the progress dialog, answers a
// lookup's question which of several matches to take, and writes what came back into the disc's
// album record. It also runs the pass that gives the catalog's CD albums their drive-identity
// alias records.
//
// The workers reach this window only by SendMessage (status, choose, progress); the record is
// changed here, on the UI thread, after the dialog has ended.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QString>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/com/com.h"
#include "plat/com/error_info.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "plat/ui/messages.h"
#include "tarvik/catalog.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_match_dlg.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/cover_lookup.h"
#include "vlmapi/database_files.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/http_client_settings.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/prompts.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/text_utils.h"

namespace player {

namespace {

Q_LOGGING_CATEGORY(lcCddbDrivers, "vlm.player.cddb", QtWarningMsg)

// Settings of section "internet2" that only the player reads.
constexpr char kFuzzyEventKey[] = "FuzzyEvent";    // 0 ask, 1 ask with the remember box, 2 take the first
constexpr char kConfirmDataKey[] = "ConfirmData";  // open the disc sheet after a hit
constexpr char kLookupCharsetSection[] = "db_opts";
constexpr char kLookupCharsetKey[] = "def_charset";  // 1-based row of the character-set table

// Album fields beyond player_ids.h.
constexpr plat::DWORD kFieldRevision = 0x26BDCC4F;
constexpr plat::DWORD kFieldYear = 0xE8BE72B2;
constexpr plat::DWORD kFieldGenre1 = 0xAD003362;
constexpr plat::DWORD kFieldGenre2 = 0xAD003363;
constexpr plat::DWORD kFieldExtendedData = 0x503D0C16;
constexpr plat::DWORD kFieldCoverStore = 0xFF901841;
constexpr plat::DWORD kFieldCoverLogin = 0x569331FD;
constexpr plat::DWORD kFieldCoverSize = 0x672FDB05;
constexpr plat::DWORD kFieldCoverClassical = vlmapi::HashFieldName("CoverClassical");
constexpr plat::DWORD kFieldCoverAsin = vlmapi::HashFieldName("CoverAsin");
constexpr plat::DWORD kFieldCoverFilePath = 0x96367577;
static_assert(kFieldCoverClassical == 0x4E3F518E && kFieldCoverAsin == 0x5C426E8A);

constexpr plat::HRESULT kCddbDiscNotFound = static_cast<plat::HRESULT>(0x81110001);
// Preset into every result the player hands out: a worker that ends without setting it failed.
constexpr plat::HRESULT kNeverReached = static_cast<plat::HRESULT>(0xCDCDCDCD);

// The download is capped already; the file is checked again, since it sat on disk meanwhile. A
// bigger one is no cover but a fault: it is dropped and the album stored without it.
constexpr std::uintmax_t kMaxCoverBytes = vlmapi::kMaxCoverBytes;

constexpr plat::UINT IDS_LOOKUP_FAILED_ROW = 5253;
constexpr plat::UINT IDS_SUBMIT_AGAIN = 5295;
constexpr plat::UINT IDS_SUBMIT_DONE = 5296;
constexpr plat::UINT IDS_LOOKUP_DONE = 5297;
constexpr plat::UINT IDS_SUBMIT_FAILED_ROW = 5298;
constexpr plat::UINT IDS_SUBMIT_STATUS = 5201;
constexpr plat::UINT IDS_ALIAS_PASS_STATUS = 5301;
constexpr plat::UINT IDS_ALIAS_PASS_FAILED_ROW = 5302;

std::string HexId(plat::DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// Reads the whole cover file, or nothing when it is missing, unreadable or above the cap.
std::string ReadCoverFile(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    qCWarning(lcCddbDrivers) << "cover file unreadable:" << path.c_str() << error.message().c_str();
    return {};
  }
  if (size > kMaxCoverBytes) {
    qCWarning(lcCddbDrivers) << "cover file of" << size << "bytes is above the cap; the album is stored without it";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  // A file that grew after its size was taken is cut at the cap by the read above.
  return bytes;
}

// Deletes the downloaded cover whatever became of the lookup.
struct CoverFileGuard {
  std::string* path;
  ~CoverFileGuard() {
    if (!path->empty()) {
      std::error_code ignored;
      std::filesystem::remove(*path, ignored);
    }
  }
};

// Writes the lookup's values and its cover into the record.
void StoreLookupResult(vlmapi::CDiscRecord* record, vlmapi::CddbDisc& disc) {
  for (plat::UINT i = 0; i < disc.values.count; ++i) {
    const vlmapi::FieldValue& item = disc.values.items[i];
    record->SetFieldVariant(item.code, item.index, &item.value);
  }
  if (disc.coverFile.empty()) return;
  const std::string bytes = ReadCoverFile(disc.coverFile);
  if (bytes.empty()) return;
  // The store field is written twice, so that it reads as changed even when it held the hash.
  record->SetFieldInt(kFieldCoverStore, 0, static_cast<int>(disc.storeHash - 1));
  record->SetFieldInt(kFieldCoverStore, 0, static_cast<int>(disc.storeHash));
  std::string login;
  vlmapi::GetDatabaseSyncLogin(&login, CatalogDatabase());
  record->SetFieldString(kFieldCoverLogin, 0, login.c_str());
  record->SetFieldInt(kFieldCoverSize, 0, disc.coverSize);
  record->SetFieldInt(kFieldCoverClassical, 0, disc.classical ? 1 : 0);
  record->SetFieldString(kFieldCoverAsin, 0, disc.asin.c_str());
  record->SetFieldString(kFieldCoverFilePath, 0, "");
  const plat::HRESULT hr = vlmapi::StoreRecordPicture(record->GetRecord(plat::FALSE), Settings(), bytes.data(),
                                                      static_cast<plat::UINT>(bytes.size()), nullptr, u"cover");
  if (plat::FAILED(hr)) qCWarning(lcCddbDrivers) << "cover not stored:" << Qt::hex << static_cast<plat::DWORD>(hr);
}

void ShowFailure(plat::UINT rowTextId, plat::DWORD discId, plat::HRESULT result, const std::string& transcript,
                 bool withTranscript) {
  vlmapi::CResultDetailsDlg details(nullptr);
  const std::string name = plat::FormatPlaceholders(plat::LoadString(rowTextId), HexId(discId));
  details.AddResultRow(name.c_str(), result);
  if (withTranscript) details.SetTranscript(transcript.c_str());
  details.DoModal();
}

// The request of the alias pass; the worker writes only `cause` and `result`. The caller and the
// worker share it: a quit may end the dialog's loop while the pass runs, and the caller returns
// then, but the worker reports progress and stores its result until the pass ends.
struct AliasPassRequest {
  std::string catalogPath;
  plat::HWND window = nullptr;
  // What a failed save named as its cause: the error object stays on the worker's thread, so the
  // worker hands it over with the result (set before it).
  std::atomic<plat::HRESULT> cause{plat::S_OK};
  std::atomic<plat::HRESULT> result{kNeverReached};
};

plat::BOOL AliasPassProgress(int tenThousandths, std::intptr_t userValue) {
  const auto* request = reinterpret_cast<const AliasPassRequest*>(userValue);
  plat::SendMessage(request->window, VLM_MSG_ALIAS_PROGRESS, static_cast<plat::WPARAM>(tenThousandths), 0);
  return plat::TRUE;
}

// The parameter is the worker's share of the request, which it lets go of when the pass ends.
plat::UINT AliasPassThread(void* param) {
  using Share = std::shared_ptr<AliasPassRequest>;
  const std::unique_ptr<Share> share(static_cast<Share*>(param));
  AliasPassRequest* request = share->get();
  plat::CoInitialize(nullptr);
  const plat::HRESULT result = vlmapi::BuildMciAliasRecords(request->catalogPath.c_str(), AliasPassProgress,
                                                            reinterpret_cast<std::intptr_t>(request));
  request->cause = plat::TakeErrorCause(result);
  request->result = result;
  plat::CoUninitialize();
  return 0;
}

}  // namespace

plat::UINT CMainDlg::GetLookupCodePage() {
  int rows = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
  int row = Settings() ? Settings()->GetSettingInt(kLookupCharsetSection, kLookupCharsetKey, 1) : 1;
  if (row < 1 || row > rows) row = 1;
  return static_cast<plat::UINT>(table[row - 1].codePage);
}

void CMainDlg::QueryCddb() {
  // Without a disc nothing; while a lookup, submission or pass runs (the poll and the new-disc
  // action go on under its dialog), not a second one over it.
  if (state == kNoDisc || progressDlg) return;
  vlmapi::CSettingsRecord* settings = Settings();

  vlmapi::CoverSearchSettings cover;
  vlmapi::LoadCoverSearchSettings(&cover);
  vlmapi::CddbRequest request;
  vlmapi::LoadCddbSettings(settings, &request);
  request.codePage = GetLookupCodePage();
  request.window = GetSafeHwnd();
  request.statusMessage = VLM_MSG_LOOKUP_STATUS;
  request.chooseMessage = VLM_MSG_CHOOSE_MATCH;
  request.cover = &cover;

  vlmapi::CddbDisc& query = request.discs.emplace_back();
  query.discId = disc.discId;
  query.trackCount = static_cast<plat::UINT>(disc.trackCount);
  for (int i = 0; i <= disc.trackCount && i <= kMaxTracks; ++i)
    query.frameOffsets[i] = static_cast<plat::DWORD>(disc.frameOffsets[i]);
  query.length = static_cast<plat::DWORD>(disc.leadOutSeconds);
  query.result = kNeverReached;
  CoverFileGuard coverGuard{&query.coverFile};
  struct ValuesGuard {
    vlmapi::FieldValueList* list;
    ~ValuesGuard() { vlmapi::FreeFieldValueList(list); }
  } valuesGuard{&query.values};

  // The worker asks which match to take by this message; only a running lookup sends it.
  OnMessage(VLM_MSG_CHOOSE_MATCH, [this](plat::WPARAM, plat::LPARAM lParam) -> plat::LRESULT {
    return OnChooseMatch(reinterpret_cast<vlmapi::CddbMatchChoice*>(lParam));
  });
  plat::INT_PTR answer;
  {
    vlmapi::CWorkerProgressDlg dialog(nullptr, vlmapi::IDD_WORKER_PROGRESS);
    dialog.threadProc = request.cddbp ? vlmapi::CddbpLookupThread : vlmapi::CddbHttpLookupThread;
    dialog.request = &request;
    progressDlg = &dialog;
    answer = dialog.DoModal();
    progressDlg = nullptr;
  }
  if (answer != plat::IDOK || query.result == plat::E_ABORT) return;  // cancelled: nothing written

  // The poll runs on while the dialog is open: the disc may have gone, or another one come. The
  // answer belongs to the disc that was asked about, whatever is in the drive now.
  vlmapi::CDiscRecord* record = GetCachedDiscRecord(query.discId, plat::FALSE);
  const bool stillInDrive = state != kNoDisc && disc.discId == query.discId;
  if (query.result != plat::S_OK) {
    if (query.result == kCddbDiscNotFound && record)
      record->SetFieldInt(kFieldUpdate, 0, record->GetFieldInt(kFieldUpdate, 0, 0) | kUpdateLookedUp);
    ShowFailure(IDS_LOOKUP_FAILED_ROW, query.discId, query.result, request.transcript, true);
    return;
  }
  if (!record) return;
  StoreLookupResult(record, query);
  record->SetFieldInt(kFieldUpdate, 0,
                      record->GetFieldInt(kFieldUpdate, 0, 0) | kUpdateDataFound | kUpdateLookedUp);
  record->MakeVisible();
  if (stillInDrive) LoadDiscNames(record);
  if (settings && settings->GetSettingInt(vlmapi::kInternetSection, kConfirmDataKey, 0))
    PostMessage(plat::WM_COMMAND, ID_DISC_PROPERTIES, 0);
  else
    vlmapi::ShowPromptOnce(IDS_LOOKUP_DONE, 0);
}

plat::LRESULT CMainDlg::OnChooseMatch(vlmapi::CddbMatchChoice* choice) {
  if (!choice || choice->count == 0 || !choice->matches) return 0;
  vlmapi::CSettingsRecord* settings = Settings();
  const int fuzzy = settings ? settings->GetSettingInt(vlmapi::kInternetSection, kFuzzyEventKey, 0) : 0;
  if (fuzzy != 0 && choice->count < 2) {
    choice->chosen = 0;
    return 1;
  }
  plat::BOOL allowRemember = plat::TRUE;
  if (fuzzy != 0 && fuzzy != 1) {
    bool sameArtist = true;
    for (plat::UINT i = 1; i < choice->count && sameArtist; ++i)
      sameArtist = SameTextIgnoringCase(choice->matches[i].artist, choice->matches[0].artist);
    if (sameArtist) {
      choice->chosen = 0;
      return 1;
    }
    allowRemember = plat::FALSE;
  }
  vlmapi::CCddbMatchDlg dialog(choice, allowRemember, nullptr);
  if (dialog.DoModal() != plat::IDOK) return 0;
  const int chosen = dialog.Selected();
  if (chosen < 0 || chosen >= static_cast<int>(choice->count)) return 0;
  if (dialog.AutoTicked() && settings) settings->SetSettingInt(vlmapi::kInternetSection, kFuzzyEventKey, fuzzy + 1);
  choice->chosen = chosen;
  return 1;
}

void CMainDlg::SubmitCddb() {
  if (state == kNoDisc || progressDlg) return;
  const plat::DWORD discId = disc.discId;
  vlmapi::CDiscRecord* record = CurrentRecord();
  if (!record) return;
  vlmapi::CSettingsRecord* settings = Settings();
  const int update = record->GetFieldInt(kFieldUpdate, 0, 0);
  const int revision = record->GetFieldInt(kFieldRevision, 0, 0);
  if (update & kUpdateSubmitted) {
    const std::string question = plat::FormatPlaceholders(plat::LoadString(IDS_SUBMIT_AGAIN), disc.artist, disc.title);
    if (plat::AfxMessageBox(question, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2) != plat::IDYES)
      return;
  }

  // Every text the submission points to lives here until the dialog has ended: the worker reads
  // them while the poll, which may read another disc meanwhile, replaces the disc block's.
  const PlayerDiscInfo sent = disc;
  const int year = record->GetFieldInt(kFieldYear, 0, 0);
  std::string genre;
  record->GetFieldString(&genre, kFieldGenre1, 0, "");
  if (genre.empty()) record->GetFieldString(&genre, kFieldGenre2, 0, "");
  std::string discNotes;
  record->GetFieldString(&discNotes, kFieldExtendedData, 0, "");
  const int tracks = std::min(sent.trackCount, vlmapi::kMaxCddbTracks);
  std::vector<std::string> trackArtists(static_cast<std::size_t>(tracks));
  std::vector<std::string> trackNotes(static_cast<std::size_t>(tracks));
  for (int n = 1; n <= tracks; ++n) {
    if (sent.variousArtists) {
      std::string artist;
      record->GetFieldString(&artist, kFieldArtist, n, "");
      if (!artist.empty() && !SameTextIgnoringCase(artist, sent.artist)) trackArtists[n - 1] = artist;
    }
    record->GetFieldString(&trackNotes[n - 1], kFieldExtendedData, n, "");
  }

  vlmapi::CddbSubmission submission;
  submission.discId = sent.discId;
  submission.trackCount = static_cast<plat::UINT>(tracks);
  submission.artist = sent.variousArtists ? "Various" : sent.artist.c_str();
  submission.title = sent.title.c_str();
  submission.category = sent.category.c_str();
  submission.discNotes = discNotes.c_str();
  for (int i = 0; i < tracks; ++i) {
    submission.trackTitles[i] = sent.trackTitles[i].c_str();
    submission.frameOffsets[i] = static_cast<plat::DWORD>(sent.frameOffsets[i]);
    submission.trackArtists[i] = trackArtists[i].empty() ? nullptr : trackArtists[i].c_str();
    submission.trackNotes[i] = trackNotes[i].empty() ? nullptr : trackNotes[i].c_str();
  }
  submission.frameOffsets[tracks] = static_cast<plat::DWORD>(sent.frameOffsets[tracks]);
  submission.length = sent.leadOutSeconds;
  submission.year = year;
  submission.revision = revision;
  submission.genre = genre.empty() ? nullptr : genre.c_str();

  vlmapi::CddbSubmitSettings transport;
  vlmapi::LoadCddbSubmitSettings(settings, &transport);
  submission.extendedFields = transport.extendedFields ? 1 : 0;
  std::string email = transport.email;
  if (email.empty() || email == vlmapi::kDefaultEmailAddress) {
    vlmapi::CEmailDlg ask(nullptr);
    if (ask.DoModal() != plat::IDOK) return;
    email = ask.address;
    if (settings) settings->SetSettingString(vlmapi::kInternetSection, vlmapi::kCddbEmailKey, email.c_str());
    transport.email = email;
  }
  submission.email = email.c_str();
  if (const plat::UINT missing = vlmapi::MissingSubmitSetting(transport)) {
    plat::AfxMessageBox(missing, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return;
  }
  plat::WinThread::ThreadProc worker;
  if (transport.protocol == vlmapi::kSubmitBySmtp) {
    submission.smtpServer = transport.smtpServer.c_str();
    submission.smtpPort = transport.smtpPort;
    submission.smtpRecipient = transport.smtpRecipient.c_str();
    worker = vlmapi::SubmitXmcdBySmtp;
  } else {
    submission.submitUrl = transport.submitUrl.c_str();
    vlmapi::HttpClientSettings network{};
    vlmapi::LoadHttpClientSettings(settings, &network);
    submission.preconfiguredProxy = network.preconfiguredProxy;
    submission.useProxy = network.useProxy;
    std::snprintf(submission.proxy, sizeof submission.proxy, "%s", network.proxy);
    worker = vlmapi::SubmitXmcdByHttp;
  }
  submission.window = GetSafeHwnd();
  submission.statusMessage = VLM_MSG_LOOKUP_STATUS;
  submission.result = kNeverReached;
  struct TranscriptGuard {
    char** text;
    ~TranscriptGuard() { std::free(*text); }
  } transcriptGuard{&submission.transcript};

  plat::INT_PTR answer;
  {
    vlmapi::CWorkerProgressDlg dialog(nullptr, vlmapi::IDD_WORKER_PROGRESS);
    dialog.threadProc = worker;
    dialog.request = &submission;
    dialog.statusText = plat::LoadString(IDS_SUBMIT_STATUS);
    progressDlg = &dialog;
    answer = dialog.DoModal();
    progressDlg = nullptr;
  }
  if (answer != plat::IDOK) return;
  if (submission.result != plat::S_OK) {
    ShowFailure(IDS_SUBMIT_FAILED_ROW, discId, submission.result, submission.transcript ? submission.transcript : "",
                true);
    return;
  }
  // The record of the disc that was sent (the cache may have moved on while the dialog ran).
  record = GetCachedDiscRecord(discId, plat::FALSE);
  if (!record) return;
  record->SetFieldInt(kFieldUpdate, 0, record->GetFieldInt(kFieldUpdate, 0, 0) | kUpdateSubmitted);
  record->SetFieldInt(kFieldRevision, 0, revision + 1);
  vlmapi::ShowPromptOnce(IDS_SUBMIT_DONE, 0);
}

plat::BOOL CMainDlg::RunAliasPass(const std::string& catalogPath) {
  const auto request = std::make_shared<AliasPassRequest>();
  request->catalogPath = catalogPath;
  request->window = GetSafeHwnd();
  auto* workerShare = new std::shared_ptr<AliasPassRequest>(request);
  bool cancelled;
  {
    vlmapi::CWorkerProgressDlg dialog(nullptr, vlmapi::IDD_WORKER_PROGRESS);
    dialog.threadProc = AliasPassThread;
    dialog.request = workerShare;
    dialog.messageLoopMode = plat::TRUE;
    dialog.statusText = plat::LoadString(IDS_ALIAS_PASS_STATUS);
    progressDlg = &dialog;
    dialog.DoModal();
    progressDlg = nullptr;
    cancelled = dialog.Model().Cancelled();
    // A worker that never started never took its share.
    if (!dialog.WorkerThread().IsValid()) delete workerShare;
  }
  const plat::HRESULT result = request->result;
  if (cancelled || result == plat::S_OK) return plat::TRUE;
  // The row says why: the cause the worker's failed save named.
  const plat::HRESULT cause = request->cause;  // none while the worker has not ended
  ShowFailure(IDS_ALIAS_PASS_FAILED_ROW, 0, plat::FAILED(cause) ? cause : result, {}, false);
  return plat::FALSE;
}

}  // namespace player
