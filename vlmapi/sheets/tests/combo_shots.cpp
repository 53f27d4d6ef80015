// Pictures of the flat and lookup combo boxes as the screen shows them, for a person to look at:
// the flat combo box at rest, under the mouse and with the focus, and the lookup combo box in the
// middle of a completion with its list open. Usage: combo_shots <output folder>. Exits non-zero
// when a picture could not be made or a part of a combo box opened as a window of its own.
#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <memory>

#include "catalog_fixture.h"
#include "plat/com/variant.h"
#include "vlmapi/flat_combo_box.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// The output folder: StartPictureProgram fills it from the command line and Save reads it.
QString g_out;
// Raised by Fail and Save, and turned into the exit status at the end of main.
int g_failures = 0;

// Reports and counts a failure without stopping, so the remaining pictures are still made and
// looked at.
void Fail(const char* what) {
  std::fprintf(stderr, "combo_shots: %s\n", what);
  ++g_failures;
}

// Takes the picture from the screen and not from the widget, so that other windows over or beside
// it, such as an open list, appear too. The extra margins widen the grabbed area beyond the
// window's own edges.
void Save(QWidget* window, const char* name, QMargins extra = {}) {
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window, extra), g_out, name)) ++g_failures;
}

// The panel is the window and the source of lookup values in one: the lookup box is given only a
// field code, and the values come from the catalog through this interface.
class Panel : public QWidget, public ILookupValueProvider {
 public:
  explicit Panel(plat::ComPtr<tarvik::ICatalogDatabase> db) : db_(std::move(db)) {}
  int FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                       int* added) override {
    // A reference of its own keeps the database alive until the fill has returned, whatever
    // happens to the member meanwhile.
    plat::ComPtr<tarvik::ICatalogDatabase> held = db_;
    return FillFieldValueList(held.Get(), sink, code, abort, total, added);
  }

 private:
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
};

void CheckParts(QWidget* combo, QWidget* window) {
  // The box has to be embedded in the panel: neither a top-level window itself nor part of another
  // one.
  if (combo->isWindow() || combo->window() != window) Fail("a combo box is a window");
  for (QWidget* child : combo->findChildren<QWidget*>()) {
    const bool popup = child->window() != window;
    if (child->isWindow() && !popup) Fail("a part of a combo box is a window");
  }
}

// Returns an empty pointer when registering the library, creating the database or creating a
// record fails; main then reports it and ends.
plat::ComPtr<tarvik::ICatalogDatabase> MakeCatalog(const vlmtest::TempEnv& env) {
  // The library is registered by a program of its own, which must have finished before
  // CreateInstance can find the class by its name.
  auto child = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (child.Wait() != 0) return {};
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return {};
  if (db->Create(plat::Utf8ToUtf16(env.path("shots.tkb").string()).c_str()) != plat::S_OK) return {};
  // Three names begin with "ab" when case is ignored, but only "abc" has it in small letters; the
  // completion check in LookupMidCompletion relies on that.
  const char* artists[] = {"Abba", "abc", "Abdullah Ibrahim", "Ali Farka Touré", "Alice Coltrane",
                           "Björk", "Buena Vista Social Club", "Cesária Évora", "Nina Simone"};
  db->BeginBatch();
  int n = 1;
  for (const char* artist : artists) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    // The counter goes above the low byte, so the nine ids are 0x10A, 0x20A and so on up to 0x90A:
    // all distinct, with the same low byte.
    if (db->CreateRecord(2, (static_cast<plat::DWORD>(n++) << 8) | 0x0A, record.ReleaseAndGetAddressOf()) != plat::S_OK)
      return {};
    const plat::Variant value(artist);
    record->SetField(apitest::kArtistCode, 0, &value);
    record->Save();
  }
  db->EndBatch();
  return db;
}

void FlatStates() {
  QWidget panel;
  panel.setWindowTitle("Flat combo boxes");
  auto* form = new QFormLayout(&panel);
  auto* normal = new CFlatComboBox(&panel);
  auto* hot = new CFlatComboBox(&panel);
  auto* focused = new CFlatComboBox(&panel);
  auto* disabled = new CFlatComboBox(&panel);
  auto* editable = new CFlatComboBox(&panel);
  // The edit has to exist before setEditText below can put a text into it.
  editable->CreateEditChild();
  for (CFlatComboBox* c : {normal, hot, focused, disabled, editable}) {
    c->addItems({"Compact disc", "Vinyl", "Cassette"});
    c->setMinimumWidth(200);
  }
  editable->setEditText("Typed text");
  disabled->setEnabled(false);
  auto* other = new QLineEdit(&panel);
  form->addRow("Normal:", normal);
  form->addRow("Under the mouse:", hot);
  form->addRow("With the focus:", focused);
  form->addRow("Disabled:", disabled);
  form->addRow("With an edit:", editable);
  form->addRow("Elsewhere:", other);
  panel.move(40, 40);
  panel.show();
  vlmtest::Settle(&panel);
  // A widget gets the keyboard focus only in the active window, so this comes before setFocus.
  QApplication::setActiveWindow(&panel);
  focused->setFocus();
  // The box is lit by an event sent to it directly, so the picture does not depend on where the
  // real mouse pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), hot->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(hot, &enter);
  for (QWidget* c : {static_cast<QWidget*>(normal), static_cast<QWidget*>(hot), static_cast<QWidget*>(focused),
                     static_cast<QWidget*>(disabled), static_cast<QWidget*>(editable)}) {
    CheckParts(c, &panel);
  }
  if (hot->CurrentState() != FlatComboLook::State::kHot) Fail("the combo box under the mouse is not lit");
  // Focus and mouse share one lit state, so both boxes are expected to be hot.
  if (focused->CurrentState() != FlatComboLook::State::kHot) Fail("the focused combo box is not lit");
  if (normal->CurrentState() != FlatComboLook::State::kNormal) Fail("the combo box at rest is lit");
  Save(&panel, "flat_combo_states");
}

void LookupMidCompletion(plat::ComPtr<tarvik::ICatalogDatabase> db) {
  Panel panel(std::move(db));
  panel.setWindowTitle("Lookup combo box");
  auto* form = new QFormLayout(&panel);
  auto* page = new QWidget(&panel);
  auto* pageForm = new QFormLayout(page);
  auto* artist = new CLookupComboBox(apitest::kArtistCode, page);
  artist->SetFlat(plat::TRUE, plat::TRUE);
  artist->setMinimumWidth(260);
  pageForm->addRow("Artist:", artist);
  form->addRow(page);
  panel.move(40, 40);
  panel.resize(380, 80);
  panel.show();
  vlmtest::Settle(&panel);
  QApplication::setActiveWindow(&panel);
  // The focus comes before the wait, as the list fills only while the user is in the box.
  artist->Edit()->setFocus();
  if (!vlmtest::PumpUntil([&] { return artist->IsFilled(); })) Fail("the lookup list did not fill");
  artist->showPopup();
  vlmtest::PumpUntil([&] { return artist->IsDroppedDown(); });
  // Typed as the keyboard delivers it: to the focus, which the open list holds.
  QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : artist->Edit();
  QTest::keyClicks(keyboard, "ab");
  // After "ab" the box adds the "c" and leaves it selected, so that the next key would replace it.
  if (artist->Edit()->text() != "abc" || artist->Edit()->selectedText() != "c") Fail("ab did not complete to abc");
  CheckParts(artist, &panel);
  vlmtest::Settle(&panel);
  // The open list hangs below the small panel, so 220 more pixels are taken at the bottom to get
  // it into the picture.
  Save(&panel, "lookup_combo_mid_completion", QMargins(0, 0, 0, 220));
  artist->hidePopup();
}

}  // namespace

int main(int argc, char** argv) {
  // The catalog and its registration live in a folder of their own, never in the user's.
  vlmtest::TempEnv env;
  if (const int start = vlmtest::StartPictureProgram(argc, argv, &g_out)) return start;
  // Declared after env, so the catalog is released before the temporary environment is taken down.
  auto db = MakeCatalog(env);
  if (!db) {
    Fail("no catalog");
    return 1;
  }
  FlatStates();
  LookupMidCompletion(db);
  return g_failures == 0 ? 0 : 1;
}
