// The picture page base in a shown sheet with the English texts, over a page whose store is a
// probe: JPEG bytes kept from the file through save, copy, paste and store; pictures without
// bytes encoded at the profile's quality; bad files, bad clipboard blocks and drops of several
// files refused with a message; and the picture control fitting and panning under real mouse
// events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "sheets/generic_picture_page.h"
#include "sheets/picture_clipboard.h"
#include "sheets/picture_image.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using vlmapi::CGenericPicturePage;
using vlmapi::CPictureCtrl;

VLM_USE_QT_APPLICATION();

// The host that SetUp registers with vlmapi. The page reads its JPEG quality from this profile, so
// a value a test writes into Profile() before showing a page is the one that page works with.
class PicturePageHost : public vlmimg::IHostApp {
 public:
  PicturePageHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// A picture page whose store is kept in memory.
class PicturePageProbe : public CGenericPicturePage {
 public:
  PicturePageProbe() : CGenericPicturePage(9001) { SetTitle("Picture"); }
  std::string stored;  // the bytes of the last store
  // A null pointer and a count of 0 both leave `stored` empty, so this flag alone tells whether
  // the page handed over encoded bytes at all.
  bool storedHadBytes = false;
  // Counted rather than flagged, so that a second Apply or an unwanted store shows up as a wrong
  // number.
  int stores = 0, deletes = 0;
  // The picture LoadPicture shows. Set it before RunPage; a null image leaves the page without a
  // picture.
  QImage initial;
  std::string folder;

 protected:
  std::string GetInitialFolder() override { return folder; }
  // Puts the picture straight into the control with no encoded bytes. A picture that arrives this
  // way counts as unmodified, which is why an Apply right after it must neither store nor delete.
  void LoadPicture() override {
    if (!initial.isNull()) PictureCtrl()->SetImage(initial, nullptr, 0);
  }
  // Copies the bytes by count, not up to a terminator, because JPEG data contains zero bytes. The
  // copy also lets the test compare them after the sheet and its controls are gone.
  plat::BOOL StorePicture(const QImage&, const plat::BYTE* bytes, unsigned count, plat::PropertySheet*) override {
    ++stores;
    storedHadBytes = bytes != nullptr;
    stored = bytes ? std::string(reinterpret_cast<const char*>(bytes), count) : std::string();
    return plat::TRUE;
  }
  plat::BOOL DeletePicture() override {
    ++deletes;
    return plat::TRUE;
  }
};

// Red follows x and green follows y, so a crop, flip or wrong scale changes the pixels. At width
// 120 the last column has red 119 * 255 / 120 = 252. Blue is a sawtooth that falls back to 0
// wherever x + y reaches a multiple of 256. A zero width or height skips the loops, so nothing is
// divided by zero.
QImage PicturePageGradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) % 256));
  return image;
}

// Encodes through the same bitmap conversion and encoder library the page's output is compared
// with, so equal pictures and equal quality are expected to give equal bytes. Returns an empty
// string when the conversion or the encoding fails.
std::string PicturePageJpeg(const QImage& image, int quality) {
  vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  if (!bitmap || !vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, quality)) return {};
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// PNG is lossless, so a page that loads this file holds exactly the pixels of `image`. The quality
// test relies on that when it compares a saved JPEG with one encoded from the original image.
std::string PicturePagePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toStdString();
}

// An empty string means that the control keeps no encoded bytes, only the decoded image.
std::string PicturePageBytes(const CPictureCtrl& control) {
  return control.EncodedBytes()
             ? std::string(reinterpret_cast<const char*>(control.EncodedBytes()), control.EncodedCount())
             : std::string();
}

// A drag that enters the widget and drops there, as the window system delivers it.
void PicturePageDrop(QWidget* target, QMimeData* mime) {
  // The enter has to come first, because Qt hands a drop to the widget that accepted the drag.
  // sendEvent returns only when the event has been handled and takes no ownership, so the events
  // and the caller's mime data can live on the stack.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

class PicturePageTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running. Without the English texts, the
    // size label and the message comparisons below would fail for a reason that has nothing to do
    // with the page.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    vlmapi::RegisterHostApp(&host_);
  }
  void TearDown() override {
    // The runner is static and outlives the test, while the one in the folder test holds
    // references to that test's locals. An empty runner drops it before anything can call it
    // again.
    vlmimg::COpenSaveDialog::SetRunner({});
    // host_ dies with the fixture, so the registered pointer has to go first.
    vlmapi::RegisterHostApp(nullptr);
    // The clipboard belongs to the whole process; what one test put there could otherwise satisfy
    // the paste of the next.
    QGuiApplication::clipboard()->clear();
  }

  // Writes the bytes as they are into this test's own folder and returns the full path. Empty
  // bytes give an existing file of length 0, which the bad-file cases use.
  std::string File(const std::string& name, const std::string& bytes) {
    const fs::path path = env_.path(name);
    vlmtest::WriteFile(path, bytes);
    return path.string();
  }
  // The file dialogs answer `path` as if the user chose it.
  static void ChooseFile(const std::string& path) {
    // The path is captured by value because the runner is called long after ChooseFile has
    // returned. snprintf cuts a path that is too long and still ends the buffer with a terminator.
    vlmimg::COpenSaveDialog::SetRunner([path](vlmimg::COpenSaveDialog& dialog) {
      std::snprintf(dialog.FileBuffer(), vlmimg::COpenSaveDialog::kFileBufferSize, "%s", path.c_str());
      return true;
    });
  }
  // Runs `script` while the page is shown in a modal sheet, then closes the sheet. The page
  // belongs to the caller and outlives the sheet, so its counters can be read afterwards; what the
  // controls show has to be copied into locals within the script. The sheet ends with Cancel, so
  // stores and deletes come from the script's own OnApply calls.
  void RunPage(PicturePageProbe& page, std::function<void()> script) {
    vlmapi::CVPropertySheet sheet(std::string("Properties"));
    sheet.AddPage(&page);
    vlmtest::RunModal(sheet, [&] {
      script();
      // An ASSERT that fails inside a script returns from that lambda only. This line still runs
      // then, so the modal loop ends instead of hanging the test.
      sheet.EndDialog(plat::IDCANCEL);
    });
  }

  PicturePageHost host_;
};

// One JPEG is loaded, saved, copied, removed, pasted and applied, and has to come out byte for
// byte at each stop. It was encoded at quality 91, while a page without a profile setting would
// encode at 80, so encoding the picture anew on the way would change the bytes.
TEST_F(PicturePageTest, AJpegKeepsItsBytesThroughSaveCopyPasteAndStore) {
  const std::string jpeg = PicturePageJpeg(PicturePageGradient(120, 90), 91);
  const std::string source = File("cover.JPG", jpeg);  // upper-case extension
  const std::string saved = env_.path("saved.jpg").string();
  PicturePageProbe page;
  std::string shown, afterSave, afterPaste, sizeText;
  bool copyEnabled = false;
  RunPage(page, [&] {
    ASSERT_TRUE(page.LoadPictureFile(source));
    shown = PicturePageBytes(*page.PictureCtrl());
    sizeText = page.GetDlgItemText(vlmapi::IDC_PICTURE_SIZE_TEXT);
    copyEnabled = vlmtest::Control(page.GetWidget(), vlmapi::IDC_PICTURE_COPY)->isEnabled();
    ChooseFile(saved);
    page.OnSaveToFile();
    page.OnCopy();
    // Empties the control between copy and paste, so that the bytes read afterwards can only have
    // come from the clipboard.
    page.OnRemovePicture();
    page.OnPaste();
    afterPaste = PicturePageBytes(*page.PictureCtrl());
    page.OnApply();
  });
  EXPECT_EQ(shown, jpeg);
  EXPECT_EQ(vlmtest::ReadFile(saved), jpeg);
  EXPECT_EQ(afterPaste, jpeg);
  // The removal and the paste before the Apply end in a single store of the final picture.
  EXPECT_EQ(page.stores, 1);
  EXPECT_EQ(page.stored, jpeg);
  EXPECT_EQ(sizeText, "120 × 90 pixels");
  EXPECT_TRUE(copyEnabled);
}

// A PNG's own bytes are not kept, so saving it as .jpg has to encode. Stored qualities of 5 and
// 150 lie outside the accepted range and become 80; 55 is used as it stands. Each case saves under
// its own name, so the file of an earlier case cannot pass for a later one.
TEST_F(PicturePageTest, APictureWithoutBytesIsSavedAsJpegAtTheProfilesQuality) {
  const QImage image = PicturePageGradient(64, 48);
  const std::string png = File("cover.png", PicturePagePng(image));
  const struct {
    int stored;
    int quality;
  } cases[] = {{5, 80}, {150, 80}, {55, 55}};
  for (const auto& c : cases) {
    // Written before the page is shown, so that the page finds it in the registered host's
    // profile.
    host_.Profile().WriteProfileInt("Settings", "JpegQuality", c.stored);
    const std::string saved = env_.path("saved-" + std::to_string(c.stored) + ".jpg").string();
    PicturePageProbe page;
    int quality = 0;
    bool kept = true;
    RunPage(page, [&] {
      quality = page.JpegQuality();
      ASSERT_TRUE(page.LoadPictureFile(png));
      kept = page.PictureCtrl()->EncodedBytes() != nullptr;
      ChooseFile(saved);
      page.OnSaveToFile();
    });
    EXPECT_EQ(quality, c.quality) << c.stored;
    EXPECT_FALSE(kept) << c.stored;
    EXPECT_EQ(vlmtest::ReadFile(saved), PicturePageJpeg(image, c.quality)) << c.stored;
  }
}

// Each bad file must yield exactly one message of the right kind and leave the picture that was
// there, still unmodified. The call returns TRUE even so, because the page recognised the
// extension and dealt with the file itself.
TEST_F(PicturePageTest, FilesThatAreNotUsablePicturesLeaveThePictureAndSayWhy) {
  std::string png = PicturePagePng(PicturePageGradient(16, 16));
  std::string badCrc = png;
  // In a PNG chunk, a big-endian length of four bytes precedes the type, and the data and a
  // four-byte CRC follow it. With "IDAT" at 100 and a length of 50, the CRC starts at 100 + 4 + 50
  // = 154. The casts to uint8_t keep a byte above 0x7F from being sign-extended into the length.
  const std::size_t idat = badCrc.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::size_t length = (std::size_t(uint8_t(badCrc[idat - 4])) << 24) | (std::size_t(uint8_t(badCrc[idat - 3])) << 16) |
                             (std::size_t(uint8_t(badCrc[idat - 2])) << 8) | std::size_t(uint8_t(badCrc[idat - 1]));
  // XOR with a value other than zero is certain to change the byte, so the CRC no longer matches
  // while the data stays whole.
  badCrc[idat + 4 + length] = static_cast<char>(badCrc[idat + 4 + length] ^ 0x5A);
  // resize_file needs an existing file, hence the empty one first. Its zeros would not decode as a
  // JPEG either, so the expected "too large" message shows that the size is checked before the
  // content.
  const std::string huge = env_.path("huge.jpg").string();
  vlmtest::WriteFile(huge, "");
  fs::resize_file(huge, std::uintmax_t(200) << 20);  // sparse: 200 MB that take no room

  struct Case {
    const char* what;
    std::string path;
    plat::UINT message;
  };
  const Case cases[] = {
      {"empty JPEG", File("empty.jpg", ""), vlmapi::IDS_PICTURE_JPEG_UNREADABLE},
      {"HTML named .jpg", File("page.jpg", "<!DOCTYPE html><html><body>Not found</body></html>"),
       vlmapi::IDS_PICTURE_JPEG_UNREADABLE},
      {"JPEG cut short", File("cut.jpeg", PicturePageJpeg(PicturePageGradient(40, 40), 80).substr(0, 300)),
       vlmapi::IDS_PICTURE_JPEG_UNREADABLE},
      {"missing JPEG", env_.path("none.jpg").string(), vlmapi::IDS_PICTURE_JPEG_UNREADABLE},
      {"PNG with a wrong CRC", File("crc.png", badCrc), vlmapi::IDS_PICTURE_PNG_UNREADABLE},
      {"empty PNG", File("empty.png", ""), vlmapi::IDS_PICTURE_PNG_UNREADABLE},
      {"bitmap of text", File("text.bmp", "BM this is not a bitmap"), vlmapi::IDS_PICTURE_BMP_UNREADABLE},
      {"200 MB picture", huge, vlmapi::IDS_PICTURE_TOO_LARGE},
  };
  const QImage before = PicturePageGradient(30, 20);
  for (const Case& c : cases) {
    PicturePageProbe page;
    page.initial = before;
    // Made anew for each case, so the count of one request below belongs to this file alone.
    vlmtest::RecordingResponder answers(plat::IDOK);
    plat::BOOL handled = plat::FALSE;
    QImage after;
    RunPage(page, [&] {
      handled = page.LoadPictureFile(c.path);
      after = page.PictureCtrl()->FullImage();
    });
    EXPECT_TRUE(handled) << c.what;
    ASSERT_EQ(answers.requests.size(), 1u) << c.what;
    const std::string expected = plat::LoadString(c.message);
    // The text up to its first placeholder.
    const std::size_t fixed = std::min<std::size_t>(expected.find('%'), 20);
    // When the text has no placeholder, find returns npos, the largest size_t, and the minimum
    // becomes 20 characters. With a '%' at position 12, only the first 12 are compared, since the
    // file name or size filled in after it varies.
    EXPECT_EQ(answers.requests[0].text.substr(0, fixed), expected.substr(0, fixed)) << c.what;
    EXPECT_EQ(after, before) << c.what;
    EXPECT_FALSE(page.IsPictureModified()) << c.what;
  }
}

// An extension the page does not know returns FALSE without a message, so the caller can decide
// what to say. A drop of two files is refused as a whole, even though the first one is a usable
// JPEG; the same JPEG dropped alone is taken.
TEST_F(PicturePageTest, OtherExtensionsAreLeftToTheCallerAndMoreThanOneDroppedFileIsRefused) {
  const std::string jpeg = File("a.jpg", PicturePageJpeg(PicturePageGradient(20, 20), 80));
  const std::string gif = File("b.gif", "GIF89a");
  PicturePageProbe page;
  vlmtest::RecordingResponder answers(plat::IDOK);
  // These start as the opposite of what is expected, so a script that never ran cannot pass.
  plat::BOOL gifHandled = plat::TRUE;
  bool pictureAfterTwo = true, pictureAfterOne = false;
  std::size_t messagesAfterGif = 0;
  RunPage(page, [&] {
    gifHandled = page.LoadPictureFile(gif);
    // Read before the drops, because the same responder also collects the message of the refused
    // drop.
    messagesAfterGif = answers.requests.size();
    // A real drop of two files on the page.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(jpeg)), QUrl::fromLocalFile(QString::fromStdString(gif))});
    PicturePageDrop(page.GetWidget(), &two);
    pictureAfterTwo = page.PictureCtrl()->HasPicture();
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(QString::fromStdString(jpeg))});
    PicturePageDrop(page.GetWidget(), &one);
    pictureAfterOne = page.PictureCtrl()->HasPicture();
  });
  EXPECT_FALSE(gifHandled);
  EXPECT_EQ(messagesAfterGif, 0u);
  ASSERT_EQ(answers.requests.size(), 1u);
  EXPECT_EQ(answers.requests[0].text, plat::LoadString(vlmapi::IDS_PICTURE_ONE_FILE_ONLY));
  EXPECT_FALSE(pictureAfterTwo);
  EXPECT_TRUE(pictureAfterOne);
}

// The cases fix the order of preference: our own block when it is sound and comes with an image,
// then a single copied file, then the plain image. Only the first two bring encoded bytes along. A
// block without an image, or text alone, leaves the page empty and unmodified.
TEST_F(PicturePageTest, PasteTakesOurBlockOnlyWhenItIsSoundAndFallsBackToTheFileOrTheImage) {
  const QImage image = PicturePageGradient(50, 40);
  const std::string jpeg = PicturePageJpeg(image, 85);
  const std::string file = File("pasted.jpg", jpeg);
  const auto* jpegBytes = reinterpret_cast<const plat::BYTE*>(jpeg.data());
  const auto fileList = [&](int count) {
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    return urls;
  };
  struct Case {
    const char* what;
    // A factory rather than a ready object, because the clipboard takes ownership of the mime data
    // it is given.
    std::function<QMimeData*()> make;
    bool picture;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"our block with its image", [&] { return vlmapi::MakePictureMimeData(image, jpegBytes, unsigned(jpeg.size())); },
       true, jpeg},
      {"a count beyond the block: the image only",
       [&] {
         QMimeData* mime = vlmapi::MakePictureMimeData(image, nullptr, 0);
         QByteArray block = vlmapi::MakeCoverImageBlock(jpegBytes, unsigned(jpeg.size()));
         // The count is stored low byte first, so raising this byte, say from 0x20 to 0x21, claims
         // one byte more than the block holds. The block must then be ignored and the image beside
         // it used without bytes.
         block[0] = static_cast<char>(block[0] + 1);
         mime->setData(vlmapi::kCoverImageMimeType, block);
         return mime;
       },
       true, ""},
      {"our block without an image", [&] {
         auto* mime = new QMimeData;
         mime->setData(vlmapi::kCoverImageMimeType, vlmapi::MakeCoverImageBlock(jpegBytes, unsigned(jpeg.size())));
         return mime;
       },
       false, ""},
      {"one copied file", [&] {
         auto* mime = new QMimeData;
         mime->setUrls(fileList(1));
         return mime;
       },
       true, jpeg},
      {"two copied files and an image", [&] {
         QMimeData* mime = vlmapi::MakePictureMimeData(image, nullptr, 0);
         mime->setUrls(fileList(2));
         return mime;
       },
       true, ""},
      {"a plain image from another program", [&] { return vlmapi::MakePictureMimeData(image, nullptr, 0); }, true, ""},
      {"text only", [&] {
         auto* mime = new QMimeData;
         mime->setText("cover");
         return mime;
       },
       false, ""},
  };
  for (const Case& c : cases) {
    PicturePageProbe page;
    bool picture = false;
    std::string bytes;
    QSize size;
    RunPage(page, [&] {
      QGuiApplication::clipboard()->setMimeData(c.make());
      page.OnPaste();
      picture = page.PictureCtrl()->HasPicture();
      bytes = PicturePageBytes(*page.PictureCtrl());
      size = page.PictureCtrl()->FullImage().size();
    });
    EXPECT_EQ(picture, c.picture) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
    // A refused paste leaves a null image, whose size says nothing.
    if (c.picture) {
      EXPECT_EQ(size, image.size()) << c.what;
    }
    EXPECT_EQ(page.IsPictureModified(), c.picture) << c.what;
  }
}

// Both buttons go through the replaced dialog runner, which notes how the dialog was set up and
// answers with a type the page does not handle. Unlike a direct LoadPictureFile call, the Load
// button does report the unsupported type.
TEST_F(PicturePageTest, TheFileDialogsOpenInThePagesFolderAndOtherTypesAreRefused) {
  const std::string gif = File("cover.gif", "GIF89a");
  PicturePageProbe page;
  page.folder = env_.root().string();
  page.initial = PicturePageGradient(24, 24);
  struct Seen {
    bool open;
    std::string folder, extension;
  };
  std::vector<Seen> seen;
  std::string answer;
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog& dialog) {
    // The values are copied because the dialog is only at hand during this call. DefaultExt may be
    // null, and a std::string must not be built from a null pointer.
    seen.push_back({dialog.IsOpen() != 0, dialog.InitialFolder(), dialog.DefaultExt() ? dialog.DefaultExt() : ""});
    std::snprintf(dialog.FileBuffer(), vlmimg::COpenSaveDialog::kFileBufferSize, "%s", answer.c_str());
    return true;
  });
  vlmtest::RecordingResponder answers(plat::IDOK);
  RunPage(page, [&] {
    // The runner holds `answer` by reference, so assigning it before each click decides which path
    // that dialog returns.
    answer = gif;
    vlmtest::Click(page.GetWidget(), vlmapi::IDC_PICTURE_LOAD);
    answer = env_.path("cover.tiff").string();
    vlmtest::Click(page.GetWidget(), vlmapi::IDC_PICTURE_SAVE);
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].open);
  EXPECT_FALSE(seen[1].open);
  EXPECT_EQ(seen[1].extension, "jpg");
  for (const Seen& s : seen) EXPECT_EQ(s.folder, page.folder);
  ASSERT_EQ(answers.requests.size(), 2u);
  for (const auto& request : answers.requests)
    EXPECT_EQ(request.text, plat::LoadString(vlmapi::IDS_PICTURE_UNSUPPORTED));
  // The refusal has to come before the target is opened, or an empty file would be left behind.
  EXPECT_FALSE(fs::exists(env_.path("cover.tiff")));
  EXPECT_FALSE(page.IsPictureModified());
}

// Three pages cover the outcomes of Apply: an untouched picture does nothing, a removed one is
// deleted once, and a pasted one is stored. The plain image on the clipboard carries no encoded
// bytes, so the store receives a null pointer with it.
TEST_F(PicturePageTest, ApplyStoresOrDeletesOnlyWhenThePictureChanged) {
  PicturePageProbe untouched;
  untouched.initial = PicturePageGradient(10, 10);
  RunPage(untouched, [&] { untouched.OnApply(); });
  EXPECT_EQ(untouched.stores + untouched.deletes, 0);

  PicturePageProbe removed;
  removed.initial = PicturePageGradient(10, 10);
  bool saveEnabled = true;
  // The label is expected to be empty, so it starts as something else to prove that it was read.
  std::string sizeText = "?";
  RunPage(removed, [&] {
    vlmtest::Click(removed.GetWidget(), vlmapi::IDC_PICTURE_REMOVE);
    saveEnabled = vlmtest::Control(removed.GetWidget(), vlmapi::IDC_PICTURE_SAVE)->isEnabled();
    sizeText = removed.GetDlgItemText(vlmapi::IDC_PICTURE_SIZE_TEXT);
    removed.OnApply();
    removed.OnApply();  // nothing left to do the second time
  });
  EXPECT_EQ(removed.deletes, 1);
  EXPECT_EQ(removed.stores, 0);
  EXPECT_FALSE(saveEnabled);
  EXPECT_EQ(sizeText, "");

  PicturePageProbe pasted;
  RunPage(pasted, [&] {
    QGuiApplication::clipboard()->setMimeData(vlmapi::MakePictureMimeData(PicturePageGradient(12, 8), nullptr, 0));
    pasted.OnPaste();
    pasted.OnApply();
  });
  EXPECT_EQ(pasted.stores, 1);
  EXPECT_FALSE(pasted.storedHadBytes);
}

TEST(PictureCtrlView, AWidePictureIsFittedCentredAndPansOnlyAtActualSize) {
  CPictureCtrl control;
  control.resize(202, 202);
  control.show();
  const QImage picture = PicturePageGradient(1000, 500);
  const std::string jpeg = PicturePageJpeg(picture, 90);
  // The control takes the buffer over by move, so it gets its own malloc'd copy and `jpeg` remains
  // usable.
  vlmimg::MallocBytes bytes(static_cast<plat::BYTE*>(std::malloc(jpeg.size())));
  std::memcpy(bytes.get(), jpeg.data(), jpeg.size());
  control.SetImage(picture, std::move(bytes), unsigned(jpeg.size()));
  // The edge takes one pixel on each side, leaving 200 x 200 of the 202 x 202 client. The width
  // decides the scale of 1/5, which gives 200 x 100. ImageRect includes the edge, so it is 202 x
  // 102 and starts at y = (202 - 102) / 2 = 50.
  EXPECT_EQ(control.ShownImage().size(), QSize(200, 100));
  EXPECT_EQ(control.ImageRect(), QRect(0, 50, 202, 102));

  // Fitted: dragging moves nothing.
  QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(&control, QPoint(20, 20));
  QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(control.ScrollOffset(), QPoint(0, 0));

  control.SetActualSize(plat::TRUE);
  EXPECT_EQ(control.ShownImage().size(), QSize(1000, 500));
  QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(150, 150));
  QTest::mouseMove(&control, QPoint(100, 120));
  // The offset grows by the way from the press to the pointer: 150 - 100 = 50 and 150 - 120 = 30.
  // The two moves after it run past the limits, which are 0 and picture minus view, here 800 and
  // 300.
  EXPECT_EQ(control.ScrollOffset(), QPoint(50, 30));
  QTest::mouseMove(&control, QPoint(-2000, -2000));
  EXPECT_EQ(control.ScrollOffset(), QPoint(1000 - 200, 500 - 200));
  QTest::mouseMove(&control, QPoint(2000, 2000));
  EXPECT_EQ(control.ScrollOffset(), QPoint(0, 0));
  QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(2000, 2000));

  // A picture narrower than the view pans only vertically.
  control.SetImage(PicturePageGradient(100, 600), nullptr, 0);
  // Actual size is still on from before. The width of 100 fits the 200 pixel view, so the 90
  // pixels dragged sideways count for nothing; vertically the offset is 150 - 50 = 100, below the
  // limit of 600 - 200 = 400.
  QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(100, 150));
  QTest::mouseMove(&control, QPoint(10, 50));
  QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(10, 50));
  EXPECT_EQ(control.ScrollOffset(), QPoint(0, 100));

  // Back to fitted after a resize: the fit follows the new size.
  control.SetActualSize(plat::FALSE);
  control.resize(302, 152);
  // The view is now 300 x 150. The height decides, 150 / 600 = 1/4, so the width becomes 100 / 4 =
  // 25.
  EXPECT_EQ(control.ShownImage().size(), QSize(25, 150));
  control.SetImage(QImage(), nullptr, 0);
  EXPECT_FALSE(control.HasPicture());
  EXPECT_EQ(control.EncodedBytes(), nullptr);
  EXPECT_TRUE(control.ImageRect().isEmpty());
}

}  // namespace

namespace {

// A picture that fits is never enlarged. With its edge it measures 52 x 42 and is centred at (202
// - 52) / 2 = 75 and (202 - 42) / 2 = 80, so the red pixels run from (76, 81) to (125, 120) and
// the edge ends at (126, 121).
TEST(PictureCtrlView, ASmallPictureShowsUnscaledCentredInsideAOnePixelEdge) {
  CPictureCtrl control;
  control.resize(202, 202);
  QImage red(50, 40, QImage::Format_RGB32);
  red.fill(qRgb(220, 20, 20));
  control.SetImage(red, nullptr, 0);
  EXPECT_EQ(control.ShownImage().size(), QSize(50, 40));
  ASSERT_EQ(control.ImageRect(), QRect(75, 80, 52, 42));
  const QImage shown = control.grab().toImage();
  EXPECT_EQ(shown.pixel(76, 81), qRgb(220, 20, 20));      // first pixel inside the edge
  EXPECT_EQ(shown.pixel(125, 120), qRgb(220, 20, 20));    // last one
  EXPECT_NE(shown.pixel(75, 80), qRgb(220, 20, 20));      // the edge itself
  EXPECT_NE(shown.pixel(126, 121), qRgb(220, 20, 20));
  EXPECT_EQ(QColor(shown.pixel(10, 10)), control.palette().color(QPalette::Window));
}

TEST(PictureCtrlView, PicturesWithAndWithoutBytesAreFittedToTheSamePicture) {
  const QImage picture = PicturePageGradient(1000, 500);
  const std::string jpeg = PicturePageJpeg(picture, 95);
  CPictureCtrl fromBytes, fromImage;
  for (CPictureCtrl* control : {&fromBytes, &fromImage}) control->resize(202, 202);
  vlmimg::MallocBytes bytes(static_cast<plat::BYTE*>(std::malloc(jpeg.size())));
  std::memcpy(bytes.get(), jpeg.data(), jpeg.size());
  fromBytes.SetImage(picture, std::move(bytes), unsigned(jpeg.size()));
  fromImage.SetImage(picture, nullptr, 0);
  ASSERT_EQ(fromBytes.ShownImage().size(), QSize(200, 100));
  ASSERT_EQ(fromImage.ShownImage().size(), QSize(200, 100));
  // Both are area averages of the same gradient; JPEG loss stays within a few levels.
  for (const QPoint p : {QPoint(10, 10), QPoint(100, 50), QPoint(190, 90)}) {
    const QColor a = fromBytes.ShownImage().pixelColor(p), b = fromImage.ShownImage().pixelColor(p);
    // The fit shrinks by 1000 / 200 = 5, so the shown pixel (10, 10) corresponds to (50, 50) in
    // the source. Blue is left out of the comparison because it jumps from 255 to 0 within the
    // gradient, and an average across that jump resembles neither side.
    const QColor expected = picture.pixelColor(p * 5);
    EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()), 12) << p.x() << "," << p.y();
    EXPECT_LE(std::abs(b.red() - expected.red()) + std::abs(b.green() - expected.green()), 12) << p.x() << "," << p.y();
  }
}

}  // namespace
