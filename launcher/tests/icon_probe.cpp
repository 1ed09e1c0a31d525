/*
** Describes a Windows program for the wine test: its subsystem (2 for a
** graphical program), the resource types it carries, then each image of
** icon group 100 as "<width>x<height> <bits>", checked against the image's
** own header.
** usage: icon_probe PROGRAM.exe
*/
#include <windows.h>

#include <cstdio>

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct GroupDir {
  WORD reserved, type, count;
  GroupEntry entries[1];
};
#pragma pack(pop)

/* The subsystem field of the program's PE header, or -1. */
static int subsystem(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return -1;
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS64 nt;
  int result = -1;
  if (fread(&dos, sizeof dos, 1, f) == 1 && dos.e_magic == IMAGE_DOS_SIGNATURE &&
      fseek(f, dos.e_lfanew, SEEK_SET) == 0 && fread(&nt, sizeof nt, 1, f) == 1 &&
      nt.Signature == IMAGE_NT_SIGNATURE)
    result = nt.OptionalHeader.Subsystem;
  fclose(f);
  return result;
}

static BOOL CALLBACK listType(HMODULE, LPSTR type, LONG_PTR)
{
  if (IS_INTRESOURCE(type))
    printf(" %u", (unsigned)(ULONG_PTR)type);
  else
    printf(" %s", type);
  return TRUE;
}

static const void *load(HMODULE m, LPCSTR name, LPCSTR type, DWORD *size)
{
  HRSRC r = FindResourceA(m, name, type);
  if (!r)
    return nullptr;
  *size = SizeofResource(m, r);
  HGLOBAL g = LoadResource(m, r);
  return g ? LockResource(g) : nullptr;
}

int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  printf("subsystem: %d\n", subsystem(argv[1]));
  HMODULE m = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    printf("cannot load %s\n", argv[1]);
    return 1;
  }
  printf("types:");
  EnumResourceTypesA(m, listType, 0);
  printf("\n");
  DWORD size = 0;
  const GroupDir *dir = (const GroupDir *)load(m, MAKEINTRESOURCEA(100), RT_GROUP_ICON, &size);
  if (!dir) {
    printf("no icon group 100\n");
    return 1;
  }
  for (int i = 0; i < dir->count; i++) {
    const GroupEntry &e = dir->entries[i];
    DWORD imageSize = 0;
    const BITMAPINFOHEADER *h =
        (const BITMAPINFOHEADER *)load(m, MAKEINTRESOURCEA(e.id), RT_ICON, &imageSize);
    bool consistent = h && imageSize == e.bytes && h->biWidth == e.width &&
                      h->biHeight == 2 * e.height && h->biBitCount == e.bits;
    printf("%ux%u %u%s\n", e.width, e.height, e.bits, consistent ? "" : " inconsistent");
  }
  return 0;
}
