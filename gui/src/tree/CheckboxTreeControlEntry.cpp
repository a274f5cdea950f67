#include "gui/CheckboxTreeControlEntry.h"

#include "gui/CheckboxTreeControl.h"

// The tree uncounts entries before it deletes them (RemoveEntryCounted,
// DestroyControl), and during the tree's own destruction it is no longer a
// check-box tree: nothing is left to do here.
CCheckboxTreeControlEntry::~CCheckboxTreeControlEntry() = default;

void CCheckboxTreeControlEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  if (m_kind == kPlain) {
    image = 0;
    selectedImage = 0;
    return;
  }
  if (m_kind != kCheckable) {
    return;
  }
  const auto* tree = dynamic_cast<const CCheckboxTreeControl*>(GetOwner());
  if (tree == nullptr) {
    return;
  }
  image = m_checked ? tree->GetCheckedImage() : tree->GetUncheckedImage();
  selectedImage = image;
}
