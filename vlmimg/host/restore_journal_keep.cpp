// The keep step of a restore made over stopped ones: what they left is planned, recorded before it
// moves, and kept beside the catalog, each catalog with its own covers folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "host/img_log.h"
#include "host/restore_journal_internal.h"

namespace vlmimg::restore_detail {

// ---- Keeping beside what stopped restores left -----------------------------------------------------

namespace {

// A stopped restore this one took over (or the journal's own, level 0), its names resolved as an
// open of the catalog resolves them.
struct Level {
  RestoreJournal j;
  // Between its steps, the folder a covers link led to when it stopped and leads to no more, where
  // that folder holds its mark or has it beside it: kept where it is, by a link.
  std::string worked;
  std::vector<KeptEntry> record;  // its own record, where it was made and kept beside
  // The folders its covers working names may be beside: the covers folder its journal names, as it
  // resolves now, and the one its covers link led to when it began.
  std::set<std::string> bases;
};

// A stopped restore's journal as a level beneath `taker`: false where the bytes are no whole journal
// of the catalog's. Its covers folder is one of the catalog's, or none. A link that leads elsewhere
// now moves it to the folder the link led to only where that folder is provably the restore's; the
// text of a journal never takes it to any other folder.
bool LevelOf(const RestoreJournal& taker, const std::string& bytes, Level* level) {
  StoredJournal stored;
  if (Parse(bytes, &stored) != Parsed::kWhole || stored.catalogName != NameOf(taker.catalog)) return false;
  RestoreJournal& s = level->j;
  s = stored.j;
  s.catalog = taker.catalog;
  if (!stored.covers.empty()) {
    s.coversNamed = stored.covers.front() == '/' ? stored.covers : Join(FolderOf(taker.catalog), stored.covers);
    s.covers = Resolved(s.coversNamed);
    const std::string caller = taker.coversNamed.empty() ? taker.covers : taker.coversNamed;
    if (!CoversFoldersOf(taker.catalog, taker.catalog, caller).count(s.covers)) {
      s.covers.clear();
      s.coversNamed.clear();
    } else {
      level->bases.insert(s.covers);
      if (!s.legacyNames && !s.coversLink.empty())
        level->bases.insert(Resolved(s.coversLink.front() == '/' ? s.coversLink : Join(FolderOf(s.coversNamed), s.coversLink)));
      RestoreJournal probe = s;
      if (FindWorkedFolder(&probe)) {
        s = probe;
      } else if (HoldsTheMark(probe, probe.covers)) {
        s = probe;
        level->worked = probe.covers;
      }
    }
  }
  FillWorkingNames(&s);
  if (!ParseKeptEntries(s.kept, &level->record)) level->record.clear();
  return true;
}

// The journal and the stopped restores beneath it, the one it took over first last.
std::vector<Level> ChainOf(const RestoreJournal& top) {
  std::vector<Level> chain(1);
  chain[0].j = top;
  if (!top.covers.empty()) chain[0].bases.insert(top.covers);
  if (!ParseKeptEntries(top.kept, &chain[0].record)) chain[0].record.clear();
  for (const std::string& bytes : Levels(top.stopped)) {
    Level level;
    if (!LevelOf(top, bytes, &level)) break;
    chain.push_back(std::move(level));
  }
  return chain;
}

// Where an entry of the record stands before it is kept: made from its level's fields.
std::string EntryPath(const std::vector<Level>& chain, const KeptEntry& e) {
  if (e.level >= chain.size()) return {};
  const RestoreJournal& l = chain[e.level].j;
  if (e.role == "nc") return l.newCatalog;
  if (e.role == "oc") return l.oldCatalog;
  if (e.role == "wf") return e.path;
  if (e.role != "nf" && e.role != "of") return {};
  if (e.path.empty()) return e.role == "nf" ? l.newCovers : l.oldCovers;
  // Beside the folder the plan found them beside, where that is one they may be beside.
  if (!chain[e.level].bases.count(e.path) && e.path != l.covers) return {};
  RestoreJournal at = l;
  at.covers = e.path;
  FillWorkingNames(&at);
  return e.role == "nf" ? at.newCovers : at.oldCovers;
}

// The name of the covers folder a level's working folders stand for.
std::string CoversNameOf(const RestoreJournal& l) {
  return l.legacyNames || l.coversTarget.empty() ? NameOf(l.covers) : l.coversTarget;
}

// A covers folder's place where it is renamed to (empty: it is kept where it is, by a link); the
// catalog's kept covers name is that place itself where the folder is beside the catalog.
std::string FolderTarget(const std::vector<Level>& chain, const KeptEntry& e, const std::string& from,
                         const KeptNames& names) {
  if (e.role == "wf") return {};
  if (Resolved(FolderOf(from)) == Resolved(FolderOf(chain[0].j.catalog))) return names.covers;
  return KeptBesideItself(from, CoversNameOf(chain[e.level].j), e.number);
}

// What keeping one entry came to.
enum class Kept { kKept, kGone, kUnreachable, kTaken, kFailed };

// Plans what is kept: every catalog and covers folder the stopped restores left that no settle of
// theirs would clear, each with what identifies it, paired by what is known (a folder with a
// restore's mark with that restore's catalog; a folder without a mark with the old catalog of the
// restore whose old covers it was, where that restore's own folder with the mark is found too, so
// that it cannot be that one with its mark gone), and numbered: the pairs of the old sides first,
// then those of the restored ones, then what is alone. `cleared`: the levels settled as their own
// settle would settle them.
std::vector<KeptEntry> PlanKept(const std::vector<Level>& chain, std::vector<unsigned>* cleared) {
  struct Candidate {
    KeptEntry e;
    std::string from;
    ContentPrint print;
    std::vector<unsigned> oldOf;  // a folder without a mark: whose old covers it may be, deepest first
    int pair = -1;
  };
  std::vector<KeptEntry> pending;
  std::vector<unsigned> between, replaced = {0};
  for (unsigned k = 1; k < chain.size(); ++k) {
    const RestoreJournal& l = chain[k].j;
    if (l.state == State::kPrepared || (l.state == State::kDone && !l.restored)) {
      cleared->push_back(k);
      continue;
    }
    if (l.state == State::kDone) {
      cleared->push_back(k);
      if (!chain[k].record.empty()) {
        // Made, and what it keeps is named: that record holds everything beneath it.
        for (KeptEntry e : chain[k].record) {
          e.level += k;
          if (e.level < chain.size()) pending.push_back(std::move(e));
        }
        break;
      }
      replaced.push_back(k);
      continue;
    }
    between.push_back(k);
  }
  std::vector<Candidate> found;
  auto addCatalog = [&](unsigned k, const char* role) {
    const RestoreJournal& l = chain[k].j;
    const std::string& path = std::string_view(role) == "nc" ? l.newCatalog : l.oldCatalog;
    struct stat sb{};
    if (path.empty() || ::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, l.oldCatalogOwner))
      return;
    ContentPrint print;
    if (PrintOf(path, &print) != 0 || !print.present) return;
    for (const Candidate& c : found) {
      if (c.e.Catalog() && c.print == print) return;  // a second name of the same bytes: it goes
    }
    for (const KeptEntry& e : pending) {
      if (e.Catalog() && e.id == PrintText(print)) return;
    }
    found.push_back({{0, k, role, PrintText(print), {}}, path, print, {}, -1});
  };
  auto addFolder = [&](unsigned k, const char* role, const std::string& path, long owner, std::vector<unsigned> oldOf) {
    if (path.empty()) return;
    std::string token;
    bool folder = false;
    for (const Level& level : chain) {
      const Folder there = Look(path, RestoreMarkName(level.j.token), owner);
      if (there == Folder::kMarked) {
        token = level.j.token;
        folder = true;
        break;
      }
      folder = there == Folder::kUnmarked;
      if (!folder) break;
    }
    if (!folder) return;
    // A made restore's own new folder is no part of what it replaced.
    if (k != 0 && chain[k].j.state == State::kDone && token == chain[k].j.token) return;
    if (k == 0 && token == chain[0].j.token) return;
    for (const Candidate& c : found) {
      if (!c.e.Catalog() && Resolved(c.from) == Resolved(path)) return;
    }
    for (const KeptEntry& e : pending) {
      if (!e.Catalog() && Resolved(EntryPath(chain, e)) == Resolved(path)) return;
    }
    Candidate c{{0, k, role, token.empty() ? "-" : token, std::string_view(role) == "wf" ? path : chain[k].j.covers},
                path, {}, {}, -1};
    if (token.empty()) c.oldOf = std::move(oldOf);
    found.push_back(std::move(c));
  };
  // The restores between their steps, the one taken over first first.
  for (auto it = between.rbegin(); it != between.rend(); ++it) {
    const unsigned k = *it;
    const RestoreJournal& l = chain[k].j;
    addCatalog(k, "nc");
    addCatalog(k, "oc");
    addFolder(k, "nf", l.newCovers, l.oldCoversOwner, {k});
    addFolder(k, "of", l.oldCovers, l.oldCoversOwner, {k});
    if (!chain[k].worked.empty()) addFolder(k, "wf", chain[k].worked, kAnyOwner, {k});
  }
  // What the restores made over them replaced: the catalog and covers folder that were in place,
  // where a restore beneath was between its steps then.
  for (const unsigned k : replaced) {
    std::vector<unsigned> beneath;
    for (auto it = between.rbegin(); it != between.rend(); ++it) {
      if (*it > k) beneath.push_back(*it);
    }
    if (beneath.empty()) continue;
    const RestoreJournal& l = chain[k].j;
    std::vector<unsigned> oldOf;
    for (const unsigned b : beneath) {
      if (!l.covers.empty() && !chain[b].j.covers.empty() && Resolved(chain[b].j.covers) == Resolved(l.covers))
        oldOf.push_back(b);
    }
    addCatalog(k, "oc");
    addFolder(k, "nf", l.newCovers, l.oldCoversOwner, oldOf);
    addFolder(k, "of", l.oldCovers, l.oldCoversOwner, oldOf);
  }
  // Pairs.
  auto markFound = [&](const std::string& token) {
    return std::any_of(found.begin(), found.end(), [&](const Candidate& c) { return !c.e.Catalog() && c.e.id == token; });
  };
  for (std::size_t f = 0; f < found.size(); ++f) {
    if (found[f].e.Catalog()) continue;
    ContentPrint wanted;
    if (found[f].e.id != "-") {
      for (const Level& level : chain) {
        if (level.j.token == found[f].e.id) wanted = level.j.newCatalogPrint;
      }
    } else {
      for (const unsigned b : found[f].oldOf) {
        const RestoreJournal& l = chain[b].j;
        if (l.oldCoversPresent && markFound(l.token)) {
          wanted = l.oldCatalogPrint;
          break;
        }
      }
    }
    if (!wanted.present) continue;
    for (std::size_t c = 0; c < found.size(); ++c) {
      if (found[c].e.Catalog() && found[c].pair < 0 && found[c].print == wanted) {
        found[c].pair = static_cast<int>(f);
        found[f].pair = static_cast<int>(c);
        break;
      }
    }
  }
  // Groups, in the order of their numbers.
  struct Group {
    int catalog = -1, folder = -1;
    int rank = 0;
    unsigned depth = 0;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Candidate& c = found[i];
    Group g;
    if (c.e.Catalog()) {
      g.catalog = static_cast<int>(i);
      g.folder = c.pair;
      g.rank = c.pair >= 0 ? 1 : 2;
      for (const unsigned b : between) {
        if (c.print == chain[b].j.oldCatalogPrint && c.pair >= 0) g.rank = 0, g.depth = std::max(g.depth, b);
        if (c.print == chain[b].j.newCatalogPrint) g.depth = std::max(g.depth, b);
      }
    } else if (c.pair < 0) {
      g.folder = static_cast<int>(i);
      g.rank = 3;
    } else {
      continue;
    }
    groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.depth > b.depth;
  });
  // The first number from which every name of every group is free, after those named already.
  unsigned first = 1;
  for (const KeptEntry& e : pending) first = std::max(first, e.number + 1);
  auto free = [](const std::string& path) {
    struct stat sb{};
    return path.empty() || ::lstat(path.c_str(), &sb) != 0;
  };
  for (; first < kMostKeptNumber; ++first) {
    bool allFree = true;
    for (std::size_t g = 0; g < groups.size() && allFree; ++g) {
      const KeptNames names = KeptNamesOf(chain[0].j.catalog, first + static_cast<unsigned>(g));
      allFree = free(names.catalog) && free(names.covers);
      if (allFree && groups[g].folder >= 0) {
        KeptEntry e = found[groups[g].folder].e;
        e.number = first + static_cast<unsigned>(g);
        allFree = free(FolderTarget(chain, e, found[groups[g].folder].from, names));
      }
    }
    if (allFree) break;
  }
  std::vector<KeptEntry> entries = std::move(pending);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const int i : {groups[g].catalog, groups[g].folder}) {
      if (i < 0) continue;
      KeptEntry e = found[i].e;
      e.number = first + static_cast<unsigned>(g);
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

// Keeps one entry of the record under its name, recognising what a stopped keep already did: the
// thing at its kept name and its working name gone, or a second name of it left by `link`.
Kept KeepEntry(const std::vector<Level>& chain, const KeptEntry& e, std::vector<std::string>* names, int* error) {
  const std::string from = EntryPath(chain, e);
  if (from.empty()) return Kept::kGone;
  const KeptNames kept = KeptNamesOf(chain[0].j.catalog, e.number);
  const RestoreJournal& l = chain[e.level].j;
  struct stat fs{}, ts{};
  const bool fromThere = ::lstat(from.c_str(), &fs) == 0;
  auto unreachableOrGone = [&] {
    struct stat ps{};
    return ::stat(FolderOf(from).c_str(), &ps) != 0 ? Kept::kUnreachable : Kept::kGone;
  };
  if (e.Catalog()) {
    const bool toThere = ::lstat(kept.catalog.c_str(), &ts) == 0;
    if (!fromThere) return toThere ? (names->push_back(kept.catalog), Kept::kKept) : Kept::kGone;
    if (!S_ISREG(fs.st_mode) || !OwnedBy(fs, l.oldCatalogOwner)) return Kept::kGone;
    if (toThere) {
      if (fs.st_dev != ts.st_dev || fs.st_ino != ts.st_ino) return Kept::kTaken;
      if ((*error = RemoveFile(from)) != 0) return Kept::kFailed;
    } else if ((*error = TakeFreeName(from, kept.catalog)) != 0) {
      return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
    } else if (::lstat(from.c_str(), &fs) == 0 && (*error = RemoveFile(from)) != 0) {
      // The second name `link` left could not go: the next settle finds it a second name and
      // removes it, as the journal stays.
      return Kept::kFailed;
    }
    names->push_back(kept.catalog);
    return Kept::kKept;
  }
  if (e.role == "wf") {
    if (::lstat(kept.covers.c_str(), &ts) == 0) {
      if (!S_ISLNK(ts.st_mode) || LinkText(kept.covers) != LinkTextTo(from, FolderOf(kept.covers))) return Kept::kTaken;
      names->push_back(kept.covers);
      return Kept::kKept;
    }
    // Only a folder the restore provably worked with: its mark is in it or beside it.
    const bool marked = HoldsTheMark(l, from) || (e.id != "-" && Look(from, RestoreMarkName(e.id)) == Folder::kMarked);
    if (!fromThere || !S_ISDIR(fs.st_mode) || !marked) return fromThere ? Kept::kGone : unreachableOrGone();
    if (::symlink(LinkTextTo(from, FolderOf(kept.covers)).c_str(), kept.covers.c_str()) != 0) {
      *error = errno;
      return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
    }
    names->push_back(kept.covers);
    return Kept::kKept;
  }
  const std::string target = FolderTarget(chain, e, from, kept);
  const bool targetThere = ::lstat(target.c_str(), &ts) == 0;
  if (fromThere) {
    const Folder there = Look(from, e.id == "-" ? RestoreMarkName(l.token) : RestoreMarkName(e.id), l.oldCoversOwner);
    if (there != Folder::kMarked && there != Folder::kUnmarked) return Kept::kGone;
    if (targetThere) return Kept::kTaken;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      *error = errno;
      if (*error == EINVAL || *error == ENOSYS || *error == EOPNOTSUPP) *error = Rename(from, target);
      if (*error == EEXIST) return Kept::kTaken;
      if (*error != 0) return Kept::kFailed;
    }
  } else if (!targetThere) {
    return unreachableOrGone();
  }
  if (target != kept.covers) {
    if (::lstat(kept.covers.c_str(), &ts) != 0) {
      if (::symlink(LinkTextTo(target, FolderOf(kept.covers)).c_str(), kept.covers.c_str()) != 0) {
        *error = errno;
        return *error == EEXIST ? Kept::kTaken : Kept::kFailed;
      }
    } else if (!S_ISLNK(ts.st_mode) || LinkText(kept.covers) != LinkTextTo(target, FolderOf(kept.covers))) {
      return Kept::kTaken;
    }
  }
  names->push_back(kept.covers);
  if (target != kept.covers) names->push_back(target);
  return Kept::kKept;
}

}  // namespace

// Keeps beside what the stopped restores this one took over left, as the record planned it, the
// record written before anything moves; then clears what their own settles would clear, and
// removes the second names of catalogs kept and the restores' marks. What cannot be reached (its
// disk not connected) is said, and left where it was: the journal does not wait for it. false: not
// all of it could be done yet (an error); the journal stays, marked done, with its record, and the
// catalog, this restore's whole, may be written.
bool Settler::FinishStopped() {
  std::vector<Level> chain = ChainOf(Now(State::kDone));
  std::vector<unsigned> cleared;
  std::vector<KeptEntry> entries;
  if (kept.empty()) {
    entries = PlanKept(chain, &cleared);
    kept = entries.empty() ? std::string() : KeptText(entries);
    if (!entries.empty()) {
      if (const int e = WriteRestoreJournal(Now(State::kDone), lock)) {
        result.leftovers = true;
        result.blocking = journal;
        if (FirstTime(journal, "kept"))
          qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot name what it keeps yet:" << std::strerror(e);
        return false;
      }
    }
  } else {
    (void)PlanKept(chain, &cleared);  // which levels are cleared as their own settles clear them
    if (!ParseKeptEntries(kept, &entries)) entries.clear();
  }
  chain[0].record = entries;
  for (const KeptEntry& e : entries) protect.insert(EntryPath(chain, e));
  bool whole = true;
  std::set<std::string> keptPrints, folders = {FolderOf(j.catalog)};
  // The links first: a folder kept where it is is known for the restore's by the folders beside it,
  // which move next.
  std::vector<std::size_t> order;
  for (const bool links : {true, false}) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].role == "wf") == links) order.push_back(i);
    }
  }
  // What is kept, said by number, each catalog before its covers folder (and where that one is).
  std::vector<std::tuple<unsigned, bool, std::size_t, std::string>> said;
  for (const std::size_t i : order) {
    KeptEntry& e = entries[i];
    int error = 0;
    std::vector<std::string> names;
    Kept outcome = KeepEntry(chain, e, &names, &error);
    if (outcome == Kept::kTaken) {
      // Something of somebody else's took the name since it was planned: a number of its own.
      const std::string from = EntryPath(chain, e);
      for (unsigned n = e.number + 1; n < kMostKeptNumber; ++n) {
        const KeptNames other = KeptNamesOf(j.catalog, n);
        struct stat sb{};
        KeptEntry probe = e;
        probe.number = n;
        const std::string target = e.Catalog() ? other.catalog : FolderTarget(chain, probe, from, other);
        if (::lstat(other.catalog.c_str(), &sb) == 0 || ::lstat(other.covers.c_str(), &sb) == 0 ||
            (!target.empty() && ::lstat(target.c_str(), &sb) == 0))
          continue;
        e.number = n;
        break;
      }
      kept = KeptText(entries);
      if (const int w = WriteRestoreJournal(Now(State::kDone), lock)) {
        error = w;
        outcome = Kept::kFailed;
      } else {
        outcome = KeepEntry(chain, e, &names, &error);
      }
    }
    const std::string from = EntryPath(chain, e);
    switch (outcome) {
      case Kept::kKept:
        if (e.Catalog()) keptPrints.insert(e.id);
        for (const std::string& name : names) {
          qCWarning(lcImg) << "restore: what a stopped restore left is kept as" << name.c_str();
          said.emplace_back(e.number, !e.Catalog(), said.size(), name);
          folders.insert(FolderOf(name));
        }
        break;
      case Kept::kUnreachable:
        qCWarning(lcImg) << "restore: what a stopped restore left at" << from.c_str()
                         << "cannot be reached (a disk not connected?) and stays there";
        result.unreachable.push_back(from);
        break;
      case Kept::kGone: break;
      case Kept::kTaken:
      case Kept::kFailed:
        qCWarning(lcImg) << "restore: what a stopped restore left at" << from.c_str() << "cannot be kept yet:"
                         << std::strerror(error ? error : EEXIST);
        whole = false;
        if (result.blocking.empty()) result.blocking = from;
        break;
    }
    // In the planned order only: a later entry's folder may be what tells an earlier one's.
    if (!whole) break;
  }
  std::sort(said.begin(), said.end());
  for (const auto& name : said) result.kept.push_back(std::get<3>(name));
  if (!whole) {
    result.leftovers = true;
    return false;
  }
  // The restores' marks leave the folders kept.
  for (const KeptEntry& e : entries) {
    if (e.Catalog() || e.id == "-") continue;
    const KeptNames names = KeptNamesOf(j.catalog, e.number);
    const std::string from = EntryPath(chain, e);
    const std::string folder = e.role == "wf" ? from : FolderTarget(chain, e, from, names);
    if (Look(folder, RestoreMarkName(e.id)) == Folder::kMarked) {
      const int error = RemoveMark(folder, RestoreMarkName(e.id), [] { return 0; });
      if (error != 0) {
        qCWarning(lcImg) << "restore: the mark in" << folder.c_str() << "cannot go yet:" << std::strerror(error);
        whole = false;
        if (result.blocking.empty()) result.blocking = Join(folder, RestoreMarkName(e.id));
      }
    }
  }
  // Second names of catalogs whose bytes are kept, at the stopped restores' own working names.
  for (const Level& level : chain) {
    for (const std::string* path : {&level.j.newCatalog, &level.j.oldCatalog}) {
      struct stat sb{};
      ContentPrint print;
      if (&level == &chain[0] || path->empty() || Protected(*path) || ::lstat(path->c_str(), &sb) != 0 ||
          !S_ISREG(sb.st_mode) || !OwnedBy(sb, level.j.oldCatalogOwner) || PrintOf(*path, &print) != 0 ||
          !keptPrints.count(PrintText(print)))
        continue;
      if (const int e = RemoveFile(*path)) {
        whole = false;
        if (result.blocking.empty()) result.blocking = *path;
        qCWarning(lcImg) << "restore: the second name" << path->c_str() << "cannot go:" << std::strerror(e);
      }
    }
  }
  // The stopped restores that were never committed, or through: as their own settles would.
  for (const unsigned k : cleared) {
    Settler sub{chain[k].j, journal, lock, true, {}};
    sub.superseded = true;
    sub.protect = protect;
    if (chain[k].j.state == State::kPrepared) sub.SweepPrepared();
    else sub.ClearLeftovers();
    if (sub.result.error != 0) {
      whole = false;
      if (result.blocking.empty()) result.blocking = sub.result.blocking;
    } else if (sub.result.cause == RestoreCause::kCoversUnreachable && !chain[k].j.covers.empty()) {
      result.unreachable.push_back(chain[k].j.covers);
    }
    if (!chain[k].j.covers.empty()) folders.insert(FolderOf(chain[k].j.covers));
  }
  // What moved reaches the disk before the journal that names it goes.
  for (const std::string& folder : folders) {
    struct stat sb{};
    if (::stat(folder.c_str(), &sb) == 0 && SyncFolder(folder) != 0) whole = false;
  }
  if (!whole) {
    result.leftovers = true;
    if (result.blocking.empty()) result.blocking = journal;
    return false;
  }
  // What moved is no working name any more: nothing of this journal's is kept from going.
  protect.clear();
  for (const KeptEntry& e : entries) {
    const std::string from = EntryPath(chain, e);
    struct stat sb{};
    if (::lstat(from.c_str(), &sb) == 0) protect.insert(from);
  }
  return true;
}

}  // namespace vlmimg::restore_detail
