#pragma once
// CProgramDlg: edits the program of the current audio disc, the ordered track list the player
// plays (stored in the disc's record as "PlayList"). The disc's tracks on one side, the program on
// the other, with add, remove, up, down and reset, and the program's total time.
//
// ProgramModel holds everything that decides behaviour (both lists' selections, the program,
// which buttons are enabled, the total time's text); the dialog only mirrors it in its widgets.
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/dialog.h"

namespace player {

inline constexpr int kFramesPerSecond = 75;

class ProgramModel {
 public:
  struct Track {
    int frames = 0;  // length in 1/75 s
    std::string title;
  };

  // Program entries are 0-based track indexes; entries outside the disc (a play list stored for
  // another pressing of the disc) are dropped, since nothing could play them.
  ProgramModel(std::vector<Track> tracks, const std::vector<int>& program);

  const std::vector<Track>& Tracks() const { return tracks_; }
  const std::vector<int>& Program() const { return program_; }

  void SetTrackSelected(int index, bool selected);
  bool IsTrackSelected(int index) const;
  void SetEntrySelected(int position, bool selected);
  bool IsEntrySelected(int position) const;

  // Appends every selected track that the program does not hold yet, selected, in disc order
  // (earlier entries lose their selection). False when a selected track was already there.
  bool Add();
  void Remove();
  void MoveUp();
  void MoveDown();
  // Every track in disc order, none selected.
  void Reset();

  bool CanAdd() const;
  bool CanRemove() const;
  bool CanMoveUp() const;
  bool CanMoveDown() const;
  bool CanOk() const { return !program_.empty(); }

  long long TotalFrames() const;
  // The total as the dialog shows it (strings 5196 and 5197).
  std::string TotalTimeText() const;

  // The columns' texts: "7." and "3:05".
  static std::string NumberText(int trackIndex);
  static std::string LengthText(int frames);

 private:
  int SoleSelectedEntry() const;  // -1 unless exactly one entry is selected
  void Append(const std::vector<int>& indexes, bool selected);

  std::vector<Track> tracks_;
  std::vector<bool> trackSelected_;
  std::vector<int> program_;
  std::vector<bool> entrySelected_;
};

class CProgramDlg : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 510;
  static constexpr int kTracksListId = 2350, kProgramListId = 2086, kAddId = 2380, kRemoveId = 2267, kUpId = 2269,
                       kDownId = 2271, kResetId = 2365, kTotalTimeId = 2103;
  static constexpr plat::UINT kTotalMinutesString = 5196, kTotalHoursString = 5197, kAlreadyInProgramString = 5198;

  // `lengths` and `titles` hold one entry per track; the program entries are copied.
  CProgramDlg(int trackCount, const int* lengths, const std::string* titles, int programLength, const int* program,
              QWidget* parent = nullptr);
  ~CProgramDlg() override;

  // After DoModal answered IDOK: the edited program (never empty).
  const std::vector<int>& GetProgram() const { return result_; }
  int GetProgramLength() const { return static_cast<int>(result_.size()); }

  ProgramModel& Model() { return model_; }
  // The button handlers, public so that tests drive the dialog as a click does.
  void OnAdd();
  void OnRemove();
  void OnUp();
  void OnDown();
  void OnReset();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  struct View;
  void ShowModel();
  void ReadSelections();
  void UpdateButtons();

  ProgramModel model_;
  std::vector<int> result_;
  std::unique_ptr<View> view_;
};

}  // namespace player
