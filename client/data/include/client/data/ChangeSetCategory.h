#pragma once
// CChangeSetCategory: a node of a database's tree of change-set categories,
// with its change sets (owned, loaded on demand). CChangeSetCategoryMap
// holds every category of one database by id and owns them all, so the
// subcategory lists only point: a deep tree from the server costs no stack
// when it is freed.
//
// Paths: the names of the ancestors and the category's own, root first,
// joined with "|||".
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/data/ChangeSet.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CDatabaseInterface;

inline constexpr const char* kCategoryPathSeparator = "|||";
// A category of this kind holds the change sets without a real category.
inline constexpr int32_t kCategoryKindUncategorized = 1;

class CChangeSetCategory : public CCoreDBEntityBase {
 public:
  // Creation time now; every other field as declared.
  CChangeSetCategory();
  ~CChangeSetCategory() override;

  CChangeSetCategory(const CChangeSetCategory&) = delete;
  CChangeSetCategory& operator=(const CChangeSetCategory&) = delete;

  // Sets the parent and forgets the cached path (of this category only;
  // descendants compute theirs afresh through GetPath's climb).
  void SetParent(CChangeSetCategory* newParent);
  // The cached path, computed when empty.
  [[nodiscard]] const CCoreString& GetPath();
  // Iteration over the subcategories; null when none or at the end.
  [[nodiscard]] CChangeSetCategory* GetFirstSubcategory();
  [[nodiscard]] CChangeSetCategory* GetNextSubcategory();
  void EndSubcategoryIteration() { m_cursor = 0; }
  // Sets child's parent, appends it and recounts; false for null or for a
  // child that is this category or one of its ancestors.
  bool AddSubcategory(CChangeSetCategory* child);
  // False when child is not a subcategory.
  bool RemoveSubcategory(CChangeSetCategory* child);
  // Takes set over, sets its category, appends it, recounts; false for null.
  bool AddChangeSet(std::unique_ptr<CChangeSet> set);
  // Takes set out and hands it back; null when it is not here.
  [[nodiscard]] std::unique_ptr<CChangeSet> RemoveChangeSet(CChangeSet* set);
  [[nodiscard]] CChangeSet* FindLoadedChangeSetById(int64_t id) const;
  // Nothing (false) without a database interface or when loaded already.
  // Sorts the subcategories, has the database interface read the change
  // sets (213), on success sorts them and sets the loaded byte (true);
  // the entry count is recounted after every attempt.
  bool LoadChangeSets();
  // LoadChangeSets, then the first change set of that name ignoring case /
  // of that id; null when none.
  [[nodiscard]] CChangeSet* FindChangeSetByName(const CCoreString& setName);
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id);
  // Resolves path below this category: each component matches a
  // subcategory's name without regard to case. Null for an empty path or
  // component, and when a component is not found.
  [[nodiscard]] CChangeSetCategory* FindSubcategoryByPath(const CCoreString& path);
  // Empties the subcategory list (the map owns the categories).
  void DeleteSubcategories();
  // Frees the change sets and clears the loaded byte.
  void DeleteChangeSets();
  void RecountEntries();
  // True when candidate is this category or one of its ancestors.
  [[nodiscard]] bool IsSelfOrAncestor(const CChangeSetCategory* candidate) const;

  // Splits the first component off path: a leading "|||" is dropped, the
  // component ends at the next "|||", and a rest that is exactly "|||"
  // counts as empty.
  static void SplitPath(const CCoreString& path, CCoreString* first, CCoreString* rest);

  CChangeSetCategory* parent = nullptr;
  QVFileTime creationTime = 0;
  int64_t databaseId = -1;
  int64_t parentId = -1;
  int64_t creatorId = -1;
  int32_t kind = 0;
  CCoreString name;
  CCoreString description;
  std::vector<CChangeSetCategory*> subcategories;
  std::vector<std::unique_ptr<CChangeSet>> changeSets;
  uint8_t changeSetsLoaded = 0;
  CDatabaseInterface* databaseInterface = nullptr;
  int32_t entryCount = 0;

 private:
  CCoreString m_path;
  size_t m_cursor = 0;
};

// Every category of one database by id, in the order added; owns them.
class CChangeSetCategoryMap {
 public:
  CChangeSetCategoryMap();
  virtual ~CChangeSetCategoryMap();

  CChangeSetCategoryMap(const CChangeSetCategoryMap&) = delete;
  CChangeSetCategoryMap& operator=(const CChangeSetCategoryMap&) = delete;

  // Takes category over under its id; false (category freed) for null or
  // an id already present.
  bool Add(std::unique_ptr<CChangeSetCategory> category);
  [[nodiscard]] CChangeSetCategory* Find(int64_t id) const;
  // Unlinks the category from its parent, lifts its subcategories to the
  // top level and frees it; false when absent.
  bool Delete(int64_t id);
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_order.size()); }
  [[nodiscard]] bool IsEmpty() const { return m_order.empty(); }
  // In the order added.
  [[nodiscard]] const std::vector<std::unique_ptr<CChangeSetCategory>>& GetAll() const { return m_order; }
  // The categories without parent, in the order added.
  [[nodiscard]] std::vector<CChangeSetCategory*> GetRoots() const;
  // Adds every category whose parent id names another category of the map
  // to that parent's children, in the order added, unless the link would
  // close a cycle (the category then stays a root); one that has a parent
  // already keeps it. False for an empty map.
  bool LinkTree();
  // The change set of that id among the loaded ones; null when none.
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id) const;
  void Clear();

 private:
  std::vector<std::unique_ptr<CChangeSetCategory>> m_order;
  std::unordered_map<int64_t, CChangeSetCategory*> m_byId;
};
