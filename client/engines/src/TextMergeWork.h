#pragma once
// The objects of one text merge of staged files, kept by the project-tree
// merge across the files of a staging run: building their maps and caches
// costs more than merging a text of a few hundred lines.

#include "client/engines/FileMergeManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

struct CHierarchyMergeTextWork {
  CFileMergeManager merge;
  CReadOnlyTextFileManager first;
  CReadOnlyTextFileManager common;
  CReadOnlyTextFileManager second;
  CTextFileManager output;

  // Everything back to empty, the objects kept.
  void Clear() {
    merge.Reset();
    first.Clear();
    common.Clear();
    second.Clear();
    output.Clear();
  }
};
