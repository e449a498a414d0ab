// The host terminal: presenter, input decoder, session restore.
#pragma once
struct Terminal {
  // (filled in by the terminal work)
};
