// moPath: a path name held as the text it was named with (`given`) and the
// absolute path that text resolved to when it was named (`full`), with a
// directory flag and the components of `full`, each computed on its first
// request and then kept until the object is given a new name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {
struct FindData;
}

// The `isDir` argument of moPath(text, isDir): the name is a directory when
// its text says so (it ends with a separator), or a directory whatever it
// says.
constexpr int kMoPathAsNamed = 0;
constexpr int kMoPathIsDir = 1;

class moPath {
  public:
    moPath();
    // Names the object with `text` (may be null); a non-zero `isDir` makes it
    // a directory even when the text does not say so.
    moPath(const char* text, int isDir);
    // Named by joining a directory and a name, as SetDirName does.
    moPath(const char* dir, const char* name);
    moPath(const char* dir, const char* name, const char* tail);
    // Copies the name; caches and the search record are not copied.
    moPath(const moPath& other);
    moPath& operator=(const moPath& other);
    virtual ~moPath();

    // Give the object a new name; every cache and any search is dropped.
    void SetName(const char* text);
    void SetDirName(const char* dir, const char* name);
    void SetDirName(const char* dir, const char* name, const char* tail);

    // Components of `full`; texts owned by the object, never null.
    const char* GetRoot();
    const char* GetDir();
    const char* GetName();
    const char* GetBase();
    const char* GetSuffix(char ch);

    // The text that the system is given to open the object's file: `full`,
    // or, on POSIX, the text as given for a relative name that the system
    // reads the same way (no "." or ".." part) or that has no absolute path
    // (dos::open_name). Owned by the object, never null.
    const char* OpenName() const;

    // The current directory of the current drive, ending with a separator;
    // a new text that the caller releases with delete[].
    static char* CurDir();

    // Directory search over the object's path (a directory object searches
    // every entry in it). The name found, or null.
    const char* FindFirst(uint16_t attrib);
    const char* FindNext();

    // Gives the object a DOS 8.3-safe file name; 1 when the name changed.
    int16_t MakeDosName();

    char* given;
    char* full;
    char* rootCache;
    char* dirCache;
    char* nameCache;
    char* baseCache;
    char* suffixCache;
    dos::FindData* find;
    // 32-bit lengths: a text of 64 KiB or more (a hostile argument) must not
    // wrap a 16-bit count.
    uint32_t givenLen;
    uint32_t fullLen;
    int16_t isDir;

  private:
    void Name(const char* text, bool fresh);
    void Release();
    void Join(const char* dir, const char* name, bool fresh);
    // Takes `given` and `full` as the object's texts (a `separator` other
    // than NUL added at the end of `full`): `given` and its NUL, then `full`
    // and its NUL, each at its exact size, in the object's own room when
    // they fit there, else in one block that `given` owns.
    void Own(const char* givenText, size_t givenLength, const char* fullText, size_t fullLength,
             char separator);

    // The room of the two texts of a name of usual length, so that naming
    // takes no allocation.
    static constexpr size_t kNameRoom = 320;
    char nameRoom_[kNameRoom];
};
