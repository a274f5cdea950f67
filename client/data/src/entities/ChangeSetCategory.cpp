/*
 * Maintains a tree of categories, the change sets in them, and the map that owns the categories. A
 * category owns its change sets but holds parent and subcategories as plain pointers; the map
 * keeps the owning pointers in insertion order, with an index by id beside them. Categories are
 * added to the map first, and LinkTree then turns their parent ids into pointers. Change sets are
 * loaded on demand by the lookups of a single category, while the lookup across the map searches
 * what is already loaded.
 */
#include "client/data/ChangeSetCategory.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "client/data/DatabaseInterface.h"
#include "foundation/CoreTime.h"
#include "foundation/TextHelpers.h"

namespace {

bool EqualNoCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  return left.CompareNoCase(right) == 0;
}

}  // namespace

CChangeSetCategory::CChangeSetCategory() : creationTime(GetCurrentUtcFileTime()) {}

CChangeSetCategory::~CChangeSetCategory() = default;

void CChangeSetCategory::SetParent(CChangeSetCategory* newParent) {
  parent = newParent;
  // A descendant's cached path holds this category's old place too.
  std::vector<CChangeSetCategory*> pending{this};
  while (!pending.empty()) {
    CChangeSetCategory* at = pending.back();
    pending.pop_back();
    at->m_path = CCoreString();
    pending.insert(pending.end(), at->subcategories.begin(), at->subcategories.end());
  }
}

const CCoreString& CChangeSetCategory::GetPath() {
  // An empty m_path means the path has not been built yet. The climb collects names from this
  // category up to the root, so they are joined in reverse: a child "B" of a root "A" gives "A",
  // the separator, then "B".
  if (m_path.IsEmpty()) {
    std::vector<const CChangeSetCategory*> chain;
    for (const CChangeSetCategory* at = this; at != nullptr; at = at->parent) chain.push_back(at);
    CCoreString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (it != chain.rbegin()) path += kCategoryPathSeparator;
      path += (*it)->name;
    }
    m_path = path;
  }
  return m_path;
}

CChangeSetCategory* CChangeSetCategory::GetFirstSubcategory() {
  m_cursor = 0;
  return GetNextSubcategory();
}

CChangeSetCategory* CChangeSetCategory::GetNextSubcategory() {
  if (m_cursor >= subcategories.size()) return nullptr;
  return subcategories[m_cursor++];
}

bool CChangeSetCategory::IsSelfOrAncestor(const CChangeSetCategory* candidate) const {
  for (const CChangeSetCategory* at = this; at != nullptr; at = at->parent) {
    if (at == candidate) return true;
  }
  return false;
}

bool CChangeSetCategory::AddSubcategory(CChangeSetCategory* child) {
  // Taking itself or one of its ancestors as a child would close a loop, and then neither the
  // climb in GetPath nor the walk in SetParent would end.
  if (child == nullptr || IsSelfOrAncestor(child)) return false;
  child->SetParent(this);
  subcategories.push_back(child);
  RecountEntries();
  return true;
}

bool CChangeSetCategory::RemoveSubcategory(CChangeSetCategory* child) {
  auto it = std::find(subcategories.begin(), subcategories.end(), child);
  if (child == nullptr || it == subcategories.end()) return false;
  subcategories.erase(it);
  RecountEntries();
  return true;
}

bool CChangeSetCategory::AddChangeSet(std::unique_ptr<CChangeSet> set) {
  if (set == nullptr) return false;
  // The back link is what gives the set its database interface, so it has to be in place before
  // the set can load activities.
  set->category = this;
  changeSets.push_back(std::move(set));
  RecountEntries();
  return true;
}

std::unique_ptr<CChangeSet> CChangeSetCategory::RemoveChangeSet(CChangeSet* set) {
  auto it = std::find_if(changeSets.begin(), changeSets.end(),
                         [set](const std::unique_ptr<CChangeSet>& held) { return held.get() == set; });
  if (set == nullptr || it == changeSets.end()) return nullptr;
  std::unique_ptr<CChangeSet> out = std::move(*it);
  changeSets.erase(it);
  out->category = nullptr;
  RecountEntries();
  return out;
}

bool CChangeSetCategory::LoadChangeSets() {
  // False also covers change sets that are loaded already. After a failed load the flag stays 0,
  // so the next call tries again.
  if (databaseInterface == nullptr || changeSetsLoaded != 0) return false;
  std::stable_sort(subcategories.begin(), subcategories.end(), [](const CChangeSetCategory* a, const CChangeSetCategory* b) {
    return CompareTextNatural(a->name, b->name) < 0;
  });
  const bool loaded = databaseInterface->LoadChangeSetsOfCategory(this);
  if (loaded) {
    std::stable_sort(changeSets.begin(), changeSets.end(), [](const auto& a, const auto& b) {
      return CompareTextNatural(a->name, b->name) < 0;
    });
    changeSetsLoaded = 1;
  }
  // Runs after a failed load too, so that entryCount agrees with whatever the load left in the
  // list.
  RecountEntries();
  return loaded;
}

CChangeSet* CChangeSetCategory::FindChangeSetByName(const CCoreString& setName) {
  // The result is ignored on purpose of the search: it is false when the sets are already loaded,
  // and after a failure the sets at hand are still searched.
  LoadChangeSets();
  for (const auto& set : changeSets) {
    CCoreString candidate = set->name;
    CCoreString wanted = setName;
    if (candidate.CompareNoCase(wanted) == 0) return set.get();
  }
  return nullptr;
}

CChangeSet* CChangeSetCategory::FindChangeSetById(int64_t id) {
  LoadChangeSets();
  return FindLoadedChangeSetById(id);
}

CChangeSet* CChangeSetCategory::FindLoadedChangeSetById(int64_t id) const {
  for (const auto& set : changeSets) {
    if (set->GetEntityId() == id) return set.get();
  }
  return nullptr;
}

void CChangeSetCategory::SplitPath(const CCoreString& path, CCoreString* first, CCoreString* rest) {
  const auto separatorLength = static_cast<int32_t>(std::strlen(kCategoryPathSeparator));
  CCoreString text = path;
  // One leading separator is dropped, so a path written with it and the same path without it are
  // split alike.
  if (text.Find(kCategoryPathSeparator) == 0) {
    text = separatorLength < text.GetLength() ? text.Mid(separatorLength) : CCoreString();
  }
  const int32_t at = text.Find(kCategoryPathSeparator);
  if (at < 0) {
    *first = text;
    *rest = CCoreString();
    return;
  }
  *first = at > 0 ? text.Mid(0, at - 1) : CCoreString();
  *rest = at + separatorLength < text.GetLength() ? text.Mid(at + separatorLength) : CCoreString();
  // A remainder that is nothing but a separator counts as no remainder, which lets
  // FindSubcategoryByPath stop at the category found.
  if (*rest == kCategoryPathSeparator) *rest = CCoreString();
}

// Descends one level per round, taking the first child whose name matches without regard to case.
// It does not go back to try a second child of the same name if the deeper part is not found
// there. The search starts below this category, so its own name does not belong in the path.
CChangeSetCategory* CChangeSetCategory::FindSubcategoryByPath(const CCoreString& path) {
  CChangeSetCategory* at = this;
  CCoreString remaining = path;
  while (true) {
    if (remaining.IsEmpty() || at->subcategories.empty()) return nullptr;
    CCoreString first;
    CCoreString rest;
    SplitPath(remaining, &first, &rest);
    if (first.IsEmpty()) return nullptr;
    CChangeSetCategory* found = nullptr;
    for (CChangeSetCategory* child : at->subcategories) {
      if (EqualNoCase(child->name, first)) {
        found = child;
        break;
      }
    }
    if (found == nullptr || rest.IsEmpty()) return found;
    at = found;
    remaining = rest;
  }
}

void CChangeSetCategory::DeleteSubcategories() {
  // Only the pointers are dropped here; the categories themselves belong to the map.
  subcategories.clear();
  m_cursor = 0;
}

void CChangeSetCategory::DeleteChangeSets() {
  changeSets.clear();
  // With the flag cleared, the next lookup by name or id loads the sets again.
  changeSetsLoaded = 0;
}

void CChangeSetCategory::RecountEntries() {
  entryCount = static_cast<int32_t>(subcategories.size() + changeSets.size());
}

// --- the map ----------------------------------------------------------------------

CChangeSetCategoryMap::CChangeSetCategoryMap() = default;

CChangeSetCategoryMap::~CChangeSetCategoryMap() = default;

bool CChangeSetCategoryMap::Add(std::unique_ptr<CChangeSetCategory> category) {
  // A null category or an id already present is refused. Ownership has passed to the parameter by
  // then, so a refused duplicate is freed on return.
  if (category == nullptr || m_byId.count(category->GetEntityId()) != 0) return false;
  // The index entry is written before the move, after which the parameter no longer points to the
  // category.
  m_byId.emplace(category->GetEntityId(), category.get());
  m_order.push_back(std::move(category));
  return true;
}

CChangeSetCategory* CChangeSetCategoryMap::Find(int64_t id) const {
  auto it = m_byId.find(id);
  return it != m_byId.end() ? it->second : nullptr;
}

bool CChangeSetCategoryMap::Delete(int64_t id) {
  CChangeSetCategory* category = Find(id);
  if (category == nullptr) return false;
  // The parent holds a plain pointer to this category, so it has to let go before the category is
  // freed below.
  if (category->parent != nullptr) category->parent->RemoveSubcategory(category);
  // Children survive the deletion and become roots. SetParent also clears the cached paths of
  // their subtrees, which still contain the deleted category's name.
  for (CChangeSetCategory* child : category->subcategories) child->SetParent(nullptr);
  m_byId.erase(id);
  std::erase_if(m_order, [category](const std::unique_ptr<CChangeSetCategory>& held) { return held.get() == category; });
  return true;
}

std::vector<CChangeSetCategory*> CChangeSetCategoryMap::GetRoots() const {
  std::vector<CChangeSetCategory*> roots;
  for (const auto& category : m_order) {
    // Besides true top categories, this includes those whose parent id was not found or whose link
    // LinkTree skipped.
    if (category->parent == nullptr) roots.push_back(category.get());
  }
  return roots;
}

bool CChangeSetCategoryMap::LinkTree() {
  if (m_order.empty()) return false;
  // Which tree each category is in, as a union-find over positions: a link
  // whose parent already lies in the child's tree would close a cycle. A
  // child is always the root of its own tree when it is linked (a category
  // has one parent id), so the child's set is its subtree.
  std::vector<size_t> tree(m_order.size());
  std::iota(tree.begin(), tree.end(), size_t{0});
  std::unordered_map<const CChangeSetCategory*, size_t> position;
  for (size_t i = 0; i < m_order.size(); ++i) position.emplace(m_order[i].get(), i);
  auto find = [&tree](size_t at) {
    while (tree[at] != at) {
      // Points each visited position at its grandparent, which shortens the chain for later
      // searches.
      tree[at] = tree[tree[at]];
      at = tree[at];
    }
    return at;
  };
  // Links that exist already are entered first, so the cycle test also holds when LinkTree runs
  // again on a partly linked map.
  for (size_t i = 0; i < m_order.size(); ++i) {
    CChangeSetCategory* linked = m_order[i].get();
    auto at = linked->parent != nullptr ? position.find(linked->parent) : position.end();
    if (at != position.end()) tree[find(i)] = find(at->second);
  }
  for (size_t i = 0; i < m_order.size(); ++i) {
    CChangeSetCategory* child = m_order[i].get();
    // A parent id of -1 stands for no parent. Categories that are linked already are passed over,
    // so a second run does not list them twice under their parent.
    if (child->parentId == -1 || child->parent != nullptr) continue;
    CChangeSetCategory* parentCategory = Find(child->parentId);
    if (parentCategory == nullptr) continue;
    const size_t parentTree = find(position[parentCategory]);
    const size_t childTree = find(i);
    // If A names B as parent and B names A, A is linked first and both are then in one tree; B's
    // link is skipped here and B stays a root. A category that names itself is caught in the same
    // way.
    if (parentTree == childTree) continue;
    // The union-find has ruled the cycle out, and fresh categories hold no
    // cached path: the link needs no climb.
    child->parent = parentCategory;
    parentCategory->subcategories.push_back(child);
    parentCategory->RecountEntries();
    tree[childTree] = parentTree;
  }
  return true;
}

CChangeSet* CChangeSetCategoryMap::FindChangeSetById(int64_t id) const {
  for (const auto& category : m_order) {
    // Uses the lookup that does not load, so a search over all categories sends no requests to the
    // database.
    if (CChangeSet* set = category->FindLoadedChangeSetById(id); set != nullptr) return set;
  }
  return nullptr;
}

void CChangeSetCategoryMap::Clear() {
  // The index goes first, so it does not hold pointers to freed categories while the owning list
  // is emptied.
  m_byId.clear();
  m_order.clear();
}
