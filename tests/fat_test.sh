#!/bin/sh
# A run on a real FAT file system (a USB stick, a DOS partition): no
# permission bits, no owners, no hard links. A move with backups and a
# re-date must work there as anywhere. Needs mkfs.vfat (dosfstools) and
# fusefat with /dev/fuse; skipped with a note where they are missing.
#
#   tests/fat_test.sh path/to/kiromov
set -u
kiromov=$1
skip() { echo "fat_test: skipped: $*"; exit 77; }
command -v mkfs.vfat >/dev/null 2>&1 || skip "mkfs.vfat (dosfstools) is not installed"
command -v fusefat >/dev/null 2>&1 || skip "fusefat is not installed"
[ -c /dev/fuse ] || skip "/dev/fuse is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-fat.XXXXXX")
mnt=$work/mnt
cleanup() {
  fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
mkfs.vfat -C "$work/fat.img" 2048 >/dev/null 2>&1 || skip "mkfs.vfat failed"
fusefat -o rw+ "$work/fat.img" "$mnt" >/dev/null 2>&1 || skip "fusefat cannot mount here"
sleep 1
mkdir -p "$mnt/KIRO/DATA" || skip "the FAT mount is not writable"

fail() { echo "fat_test: $*"; exit 1; }
printf 'h1\r\nh2\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n' >"$mnt/KIRO/DATA/DAYCOUNT.DAT"
printf 'archive\r\n' >"$mnt/KIRO/DATA/SCHEDULE.DAT"

KIRO=$mnt/KIRO "$kiromov" -B >"$work/out" 2>"$work/err" || fail "move with -B failed: $(cat "$work/err")"
[ "$(cat "$mnt/KIRO/DATA/DAYCOUNT.DAT")" = "$(printf 'h1\r\nh2\r\n2999/01/01 new\r\n')" ] ||
  fail "DAYCOUNT.DAT is wrong"
[ "$(cat "$mnt/KIRO/DATA/SCHEDULE.DAT")" = "$(printf 'archive\r\n2000/01/01 old\r\nnote\r\n')" ] ||
  fail "SCHEDULE.DAT is wrong"
[ "$(cat "$mnt/KIRO/DATA/DAYCOUNT.BAK")" = "$(printf 'h1\r\nh2\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n')" ] ||
  fail "DAYCOUNT.BAK does not hold the old bytes"
[ "$(cat "$mnt/KIRO/DATA/SCHEDULE.BAK")" = "$(printf 'archive\r\n')" ] ||
  fail "SCHEDULE.BAK does not hold the old bytes"

KIRO=$mnt/KIRO "$kiromov" -T -B -D3000/01/01 >"$work/out" 2>"$work/err" ||
  fail "re-date with -B failed: $(cat "$work/err")"
[ "$(cat "$mnt/KIRO/DATA/DAYCOUNT.DAT")" = "$(printf 'h1\r\nh2\r\n3000/01/01 new\r\n')" ] ||
  fail "the re-dated DAYCOUNT.DAT is wrong"
left=$(ls -A "$mnt/KIRO/DATA" | tr '\n' ' ')
[ "$left" = "DAYCOUNT.BAK DAYCOUNT.DAT SCHEDULE.BAK SCHEDULE.DAT " ] || fail "files left: $left"
echo "fat_test: ok"
