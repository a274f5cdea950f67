#pragma once
// The difference engine: marks, in two sequences of 64-bit values, the
// elements that are not part of a longest common subsequence.
// Thread safety: none; one object per caller thread.

class CComparisonGenerator
{
public:
  CComparisonGenerator();
  virtual ~CComparisonGenerator();
};
