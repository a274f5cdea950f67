#pragma once
// CBlockComparisonManager: follows a block of lines of one file through a
// range of its versions and records each step that touched the block
// (CBlockComparisonEntry). Compare walks forward from the older version
// for "Block Versions" of the two-way window; CompareBackward maps a
// contribution of the newer version back to the older one and walks
// forward again for "Contribution View" of the three-way window. The block
// comparison window shows the entries.
//
// The caller fills the public members, calls one walk, and reads the
// entries; the manager owns them until DeleteEntries or its end. Versions
// come from a CBlockVersionSource (borrowed); the colour profiles and the
// client options (normalisation, tab width) are borrowed too. Only two
// version texts are held at a time while walking; each entry keeps its own
// copy of its newer text, which its rows point into.
//
// Thread safety: one thread at a time; the walk may run as a request's
// work and the entries be read on the GUI thread afterwards.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/textcompare/model/BlockComparisonEntry.h"
#include "client/textcompare/model/BlockComparisonManagerDisplayManager.h"
#include "client/textcompare/model/BlockVersionSource.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"

class CBlockComparisonManager {
 public:
  CBlockComparisonManager() = default;
  virtual ~CBlockComparisonManager();
  CBlockComparisonManager(const CBlockComparisonManager&) = delete;
  CBlockComparisonManager& operator=(const CBlockComparisonManager&) = delete;

  // Both borrowed; either may be null (no profile, no normalisation).
  void SetOwner(CFileColorProfileManager* profiles, const CApplicationOptions* options);
  // The file's name: it picks the colour profile and the normalisation.
  void SetFileName(CCoreString name) { m_strFileName = std::move(name); }
  [[nodiscard]] const CCoreString& GetFileName() const { return m_strFileName; }

  // The forward walk from m_nFirstVersion to m_nLastVersion of the lines
  // m_nSelFirstLine..m_nSelLastLine of the first version. False without a
  // source, with no version in the range, when a step comparison failed or
  // when the walk was cancelled (IsCancelled); the entries recorded stay.
  // bPrepared: the walk's versions are already listed (CompareBackward).
  virtual bool Compare(bool bPrepared = false);
  // The lines m_nSelFirstLine..m_nSelLastLine of the last version mapped
  // back to the first and walked forward; false as Compare, or when no step
  // touched the lines.
  virtual bool CompareBackward();
  // After CompareBackward: more than two entries, or more than one and the
  // last change was not made by the last version.
  [[nodiscard]] bool HasHistory() const;
  // Null outside 0..count - 1. Borrowed.
  [[nodiscard]] CBlockComparisonEntry* GetEntry(int32_t index) const;
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Every entry, the versions and the step display dropped.
  void DeleteEntries();
  [[nodiscard]] bool IsCancelled() const { return m_bCancelled; }
  // The step comparison of the last walk (tests read its maps).
  [[nodiscard]] CBlockComparisonManagerDisplayManager& StepDisplay() { return m_stepDisplay; }

  CBlockVersionSource* m_pSource = nullptr;
  int32_t m_nFirstVersion = 0;
  int32_t m_nLastVersion = 0;
  int32_t m_nSelFirstLine = 0;
  int32_t m_nSelLastLine = 0;
  uint8_t m_bWholeText = 0;
  uint8_t m_bStartsAtTop = 0;
  uint8_t m_bReachesEnd = 0;
  // Results of the walk.
  int32_t m_nLastChangedVersion = 0;
  int32_t m_nCurrentVersion = 0;

 protected:
  [[nodiscard]] bool Prepare();
  // The version's text into text, normalised when that applies.
  [[nodiscard]] bool LoadVersionText(CReadOnlyTextFileManager& text, int32_t number);
  // The block's older (forward) or newer range overlaps the tracked block.
  [[nodiscard]] bool BlockOverlaps(const CFileComparisonResultEntry& block, bool forward) const;
  // The tracked block mapped into the newer version of the step; true when
  // a change of the step overlapped it.
  bool LocateBlock(bool forward);
  bool AddEntry(int32_t version);
  // An entry for the rows m_nRowFirst..m_nRowLast of the step; null when it
  // could not be built.
  [[nodiscard]] std::unique_ptr<CBlockComparisonEntry> BuildStepEntry(int32_t older, int32_t newer,
                                                                       CReadOnlyTextFileManager& newerText);
  bool AppendEntry(std::unique_ptr<CBlockComparisonEntry> entry);
  // The last version's step touches the block: m_nLastChangedVersion moves
  // to the last version.
  void CheckLastStep();
  [[nodiscard]] bool HasVersion(int32_t number) const;

  CFileColorProfileManager* m_profiles = nullptr;
  const CApplicationOptions* m_options = nullptr;
  std::vector<std::unique_ptr<CBlockComparisonEntry>> m_entries;
  int32_t m_nBlockFirst = 0;
  int32_t m_nBlockLast = 0;
  int32_t m_nRowFirst = 0;
  int32_t m_nRowLast = 0;
  int32_t m_nNewFirst = -1;
  int32_t m_nNewLast = -1;
  bool m_bLost = false;
  bool m_bCancelled = false;
  int32_t m_nNextIndex = 0;
  CBlockComparisonManagerDisplayManager m_stepDisplay;
  CReadOnlyTextFileManager m_olderText;
  CReadOnlyTextFileManager m_newerText;
  std::vector<int32_t> m_versions;
  CCoreString m_strFileName;
  bool m_bNormalise = false;
};
