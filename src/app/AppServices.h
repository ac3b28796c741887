#pragma once

class AppDelegate;

// Connects the parts of the program at start-up: the data model's
// transformers and steps, the shell's services, the disk images, the account
// server and the post-login setup.
void installAppServices(AppDelegate &delegate);
