#pragma once
// The resource-script normalisation of a text that is only compared: when
// the client options switch it on for the file's name, the text windows and
// the block tracking rewrite each version through the engines'
// CResourceFileNormalizationManager before they compare it.
//
// Thread safety: none; the caller's thread.

#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"

// Option 108 can be read and is on, option 109 is not empty and name
// matches its patterns. False without options.
[[nodiscard]] bool IsNormalisedResourceScript(const CApplicationOptions* options, const CCoreString& name);

// The text rewritten in place; true when it changed (the text's earlier
// line records are gone then). False, the text unchanged, for a text
// without lines or when nothing was reordered.
bool NormalizeResourceScriptText(CReadOnlyTextFileManager& text);
