// Windows-only parts of the runtime layer.
#pragma once

// Makes the layer ready before the program's first step: the file-name code
// page, the standard handles and their kind, the command line.
void StartRuntime();
