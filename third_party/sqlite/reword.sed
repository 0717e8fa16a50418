# A few words of SQLite's own comments and two of its error texts (about
# window frames, which the ledger never uses), worded otherwise. Applied by
# ./regenerate to sqlite3.c and sqlite3.h; the meaning is SQLite's.
s/is a drive sp[e]cification (e\.g\. "C:")/is a drive letter (e.g. "C:")/
s/\*\* sp[e]c into a max size:/** format into a max size:/
s/The sp[e]c says there are three possible values for flags/The documentation says there are three possible values for flags/
s/do that, according to the sp[e]c, but no memcpy()/do that, according to the C standard, but no memcpy()/
s/"unsupported frame sp[e]cification"/"unsupported frame clause"/
s/according to the base sp[e]cification, or else/according to the base window, or else/
s/zErr = "frame sp[e]cification";/zErr = "frame clause";/
s/FTS4 arguments are column sp[e]cifications of the following form/FTS4 arguments are column definitions of the following form/
s/If there is a tokenizer sp[e]cification included in the arguments/If there is a tokenizer named in the arguments/
s/Check if this is a tokenizer sp[e]cification \*\//Check if this names a tokenizer *\//
s/Allow abbreviated JSON path sp[e]cs \*\//Allow abbreviated JSON paths *\//
s/contains a rank() function sp[e]cification\. The format of/contains a rank() function call. The format of/
