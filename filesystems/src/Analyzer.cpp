/*
 * Gives analyzers a description that adds nothing and an out-of-line destructor.
 */
#include "FileSystems/Analyzer.h"

namespace FileSystems
{

Analyzer::~Analyzer() = default;

void Analyzer::describe(Log::ObjectDescriber&) const {}

}  // namespace FileSystems
