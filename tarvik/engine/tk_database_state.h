#pragma once
// The members of a CTKDatabase, shared by the source files that implement its parts, grouped by
// what they belong to. Each group owns its fields.
#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/artist_dictionary.h"
#include "engine/field_index.h"
#include "engine/ignored_words.h"
#include "engine/record_bucket.h"
#include "engine/storage_io.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"
#include "plat/sync/unique_handle.h"

namespace tarvik {

struct CTKDatabase::Impl {
  // The catalog file: open only while locked, under the process- and user-wide mutex.
  struct CatalogFile {
    std::string path;                          // empty: no catalog open
    std::string coversFolder;
    bool openedReadOnly = false;               // asked for at Open: no lock tries writing
    bool readOnly = false;                     // opened so, or the latest lock fell back to reading
    plat::HRESULT writeFailure = plat::S_OK;   // the first failed write of this lock: nothing commits
    plat::HRESULT writeCause = plat::S_OK;     // the storage code beneath it
    plat::UniqueHandle mutex;                  // "Tarvik_lock_mutex", from Open/Create to Close
    bool mutexHeld = false;
    int lockLevel = 0;
    plat::ComPtr<plat::IStorage> root;         // held only while locked
    plat::ComPtr<plat::IStorage> cdData;       // held only while locked
    plat::ComPtr<plat::IStorage> tempIndex;    // the field indexes of a read-only catalog
    bool uncommitted = false;                  // something was written since the lock began
    bool recentSaved = false;                  // the lock wrote the recently-viewed list
    // The covers folder did not exist when a picture was looked for in this lock: the albums of a
    // document are each asked for a cover, and each look cost a system call that could only fail.
    // This object's own cover files end it, and so does the lock's end.
    bool coversFolderMissing = false;
  };
  // The root stream: change sequence, dictionary generation and change log.
  struct RootHeader {
    std::uint32_t sequence = 0;
    std::uint32_t sequenceAtLock = 0;
    std::uint32_t dictGeneration = 1;
    std::uint32_t dictGenerationAtLock = 1;
    bool dictChanged = false;                  // raise the generation at the next write
    std::vector<ChangeLogEntry> changeLog;
  };
  struct Artists {
    std::unique_ptr<CArtistDictionary> dictionary;  // null: none loaded
    bool current = false;                      // checked against the catalog in this lock
    plat::HRESULT lostTo = plat::S_OK;         // the failed load or save that left none
  };
  struct SyncLogin {
    bool cached = false;
    std::string text;
  };
  // Distinct-value queries and the field indexes behind them.
  struct IndexState {
    bool queryActive = false;
    std::time_t stamp = 0;                     // set at the start of each distinct-value query
    plat::HRESULT lastBuildDamage = plat::S_OK;
    int incrementalMismatches = 0;
    int incrementalUpdates = 0;
    std::uint64_t bucketsRead = 0;
    std::uint64_t indexStreamsRead = 0;
    // Answers of recent queries, each good for as long as the catalog is the one it was read
    // from: the same file (device, inode, size, modification time as seen when the lock was
    // taken or after this object's own commit), the same change sequence, ordering and stamp day.
    struct Answer {
      std::uint32_t code = 0, flags = 0, sequence = 0, collationId = 0, dictGeneration = 0;
      int day = 0;
      std::shared_ptr<const CFieldIndex> index;
    };
    std::vector<Answer> answers;  // the most recently used last
    struct FileStamp {
      std::uint64_t device = 0, inode = 0, size = 0;
      std::int64_t modified = 0, changed = 0;  // nanoseconds
      std::array<std::uint8_t, 512> header{};  // the compound file's header sector
      bool operator==(const FileStamp&) const = default;
    };
    FileStamp fileStamp;
    // The Artist index's entries by their case-folded text, made once per answer, so that a
    // volume set finds the disc's artists without looking at every value.
    struct NameLookup {
      using Entries = std::unordered_map<std::string, std::vector<std::size_t>>;
      std::shared_ptr<const CFieldIndex> index;
      std::shared_ptr<const Entries> entries;  // shared with the objects that share the answer
    };
    NameLookup artistNames;
    // The set key and disc number of records a volume set looked at, good for one change
    // sequence of one state of the file (cleared with the answers), so that moving through a
    // set's discs loads each sibling once.
    struct SetKeys {
      struct Member {
        std::uint32_t key;  // the hash of `text`, so that most strangers are told apart at once
        std::string text;   // the whole set key text, which decides with the set size
        int size;           // TotalInSet
        int number;
        bool SameSet(std::uint32_t otherKey, int otherSize, const std::string& otherText) const {
          return key == otherKey && size == otherSize && text == otherText;
        }
      };
      std::uint32_t sequence = 0;
      std::unordered_map<std::uint32_t, Member> members;
    };
    SetKeys setKeys;
    // The records saved or deleted inside the current outermost lock, each with its latest change
    // (true: deleted), so that the list indexes can be brought forward when the lock commits;
    // `changedOverflow` once there were too many to keep track of.
    std::unordered_map<std::uint32_t, bool> changedInLock;
    bool changedOverflow = false;
  };
  // Buckets changed by saves inside an outer lock (a batch): written once, when the outermost
  // lock ends, instead of at every save. Keyed by the bucket's top-twelve-bit id, in key order so
  // that the streams are written in the same order every time.
  struct PendingBucket {
    struct Record {
      RecordDirEntry entry;
      std::vector<std::uint8_t> bytes;
      bool intact = true;  // damaged bytes are kept as they were, as a rewrite keeps them
    };
    std::vector<Record> records;  // in directory order
    std::size_t size = 0;         // of the bucket's bytes when written
    // The first record found by each id (entries whose second word is 1), so that a batch of
    // many saves into one bucket does not search it for each. Made again after a removal.
    std::unordered_map<std::uint32_t, std::size_t> firstOf;
    bool firstOfStale = true;
    const std::unordered_map<std::uint32_t, std::size_t>& FirstOf() {
      if (firstOfStale) {
        firstOf.clear();
        for (std::size_t i = 0; i < records.size(); ++i)
          if (records[i].entry.one == 1) firstOf.emplace(records[i].entry.id, i);
        firstOfStale = false;
      }
      return firstOf;
    }
  };
  struct PendingBuckets {
    std::map<std::uint32_t, PendingBucket> buckets;
    std::size_t total = 0;
  };
  // Where the records of buckets read lately start, so that reading another record of one of them
  // copies only that record. Good for one change sequence of one state of the file (cleared with
  // the kept answers when another process wrote it).
  struct BucketPlaces {
    struct Bucket {
      std::uint64_t streamSize = 0;
      std::vector<RecordDirEntry> directory;
      // The directory slot of each id (the first entry that names it), so that a bucket of many
      // records is not searched from its start for every one. Left empty for a directory of a few
      // entries, which is searched in order: most buckets hold a few records, and an object made
      // for one page keeps the places of hundreds of them.
      std::unordered_map<std::uint32_t, std::size_t> slotOf;
      std::vector<std::pair<std::size_t, std::size_t>> places;  // offset and size of the first records
    };
    std::unordered_map<std::uint32_t, Bucket> buckets;  // by the bucket's top twelve bits
    std::uint32_t sequence = 0;
    // The bytes of records read at this state of the file, by id: a page shown again (or the next
    // page of the same albums) reads them without opening a stream or asking the kernel, as a
    // database keeps the pages it read. Good for exactly as long as the places are, and bounded.
    // The bytes lie one after the other in one buffer, so that keeping a record costs no
    // allocation of its own (an object made for one page pays next to nothing).
    struct KeptRecord {
      std::uint32_t offset = 0;  // in recordBytes
      std::uint32_t size = 0;
      std::uint32_t flags = 0;
    };
    std::unordered_map<std::uint32_t, KeptRecord> records;
    std::vector<std::uint8_t> recordBytes;
    // Everything kept of the file's buckets goes: another writer, a save of this object, a close.
    void Forget() {
      buckets.clear();
      records.clear();
      recordBytes.clear();
    }
  };
  // What the current outermost lock did to pictures beyond the catalog file. A cover file written
  // or removed inside a lock is the album's only once the lock commits (SettleCoverFiles): until
  // then a new file waits under a hidden name beside the cover's, and a removal is only noted.
  struct LockPictures {
    struct CoverChange {
      std::uint32_t id = 0;
      std::string staged;  // the new file, written whole; empty: the cover file goes
      // For a cover file that goes: the empty file written beside it to learn that the folder takes
      // changes before the catalog commits. Empty when there was no file to remove.
      std::string removalMark;
    };
    std::map<std::string, CoverChange> covers;  // by the cover file's path
    // Records whose pictures changed in the lock: their thumbnails go again when it ends, so
    // that none made meanwhile from a picture the lock did not keep is shown afterwards.
    std::unordered_set<std::uint32_t> ids;
    // The covers folder whose files left by writers that were killed were cleared already.
    std::string sweptFolder;
  };
  // Record ids in one block of memory (open addressing, linear probing): made at once from a walk
  // of the directories, asked of many times, changed by a few saves and deletes at a time. A set of
  // nodes cost an allocation per record, which a fresh process pays for in page faults too.
  class RecordIdSet {
   public:
    // Takes ids in any order, repeats allowed.
    explicit RecordIdSet(const std::vector<std::uint32_t>& ids) {
      Reserve(ids.size());
      for (std::uint32_t id : ids) Insert(id);
    }
    bool Contains(std::uint32_t id) const {
      if (id == kEmpty) return hasEmptyKey_;
      for (std::size_t i = Slot(id);; i = (i + 1) & mask_) {
        if (slots_[i] == id) return true;
        if (slots_[i] == kEmpty) return false;
      }
    }
    void Insert(std::uint32_t id) {
      if (id == kEmpty) {
        hasEmptyKey_ = true;
        return;
      }
      if ((count_ + 1) * 2 > slots_.size()) Reserve(count_ + 1);
      std::size_t i = Slot(id);
      for (; slots_[i] != kEmpty; i = (i + 1) & mask_)
        if (slots_[i] == id) return;
      slots_[i] = id;
      ++count_;
    }
    void Erase(std::uint32_t id) {
      if (id == kEmpty) {
        hasEmptyKey_ = false;
        return;
      }
      std::size_t i = Slot(id);
      for (; slots_[i] != id; i = (i + 1) & mask_)
        if (slots_[i] == kEmpty) return;
      slots_[i] = kEmpty;
      --count_;
      // The ids after it in its run are placed again, so that no search stops at the hole.
      for (i = (i + 1) & mask_; slots_[i] != kEmpty; i = (i + 1) & mask_) {
        const std::uint32_t moved = slots_[i];
        slots_[i] = kEmpty;
        --count_;
        Insert(moved);
      }
    }

   private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::size_t Slot(std::uint32_t id) const {
      return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }
    // Room for `count` ids at most half full.
    void Reserve(std::size_t count) {
      std::size_t size = 16;
      unsigned bits = 4;
      while (size < count * 2) {
        size *= 2;
        ++bits;
      }
      if (size <= slots_.size()) return;
      std::vector<std::uint32_t> old(size, kEmpty);
      old.swap(slots_);
      mask_ = size - 1;
      shift_ = 64 - bits;
      count_ = 0;
      for (std::uint32_t id : old)
        if (id != kEmpty) Insert(id);
    }

    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
    bool hasEmptyKey_ = false;
  };
  // Every record id of one catalog at one change sequence.
  struct KnownIds {
    // Null: not collected. Objects of one process share the set of an unchanged file (see
    // PublishKnownIds); a shared set is copied before it changes.
    std::shared_ptr<RecordIdSet> ids;
    std::uint32_t sequence = 0;
    std::string path;
  };

  std::thread::id creator;
  CatalogFile file;
  RootHeader header;
  Artists artists;
  std::vector<std::unique_ptr<CThumbnailCache>> thumbnailCaches;  // at most one per size
  SyncLogin syncLogin;
  IgnoredWordList ignoredWords;                // not loaded until first needed
  IndexState index;
  KnownIds knownIds;
  PendingBuckets pendingBuckets;
  BucketPlaces bucketPlaces;
  LockPictures lockPictures;
};

// Every record id that the buckets' directories list, each bucket's header and directory read at
// once with the others, in the order the file holds them (no order promised). A bucket that cannot
// be read is passed over and its code kept in *damage, as WalkBuckets does; E_NOINTERFACE when the
// storage is not a compound file's (then WalkBuckets lists them). The caller writes what a batch
// saved first.
plat::HRESULT ListBucketIdsInFileOrder(CTKDatabase::Impl& impl, std::vector<std::uint32_t>* ids, plat::HRESULT* damage);

}  // namespace tarvik
