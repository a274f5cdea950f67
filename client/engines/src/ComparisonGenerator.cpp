#include "client/engines/ComparisonGenerator.h"

CComparisonGenerator::CComparisonGenerator() = default;
CComparisonGenerator::~CComparisonGenerator() = default;
