// The GUI toolkit's contract is gui/services.h; its parts live in the files it includes.
