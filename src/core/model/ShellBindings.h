#pragma once

// Connects the shell's services (saving, temporary folders, the therapist's
// profile, codes and numbers) to the stored records. Called once at start.
void installShellBindings();
