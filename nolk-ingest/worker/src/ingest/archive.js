// The members of a ZIP archive, listed as the reading's parts; each part is
// read on its own by its address: the archive's path, "#", and the member's
// name with encodeURIComponent.

import { unzipSync } from 'fflate';

// The most members listed, and the largest member read.
const MAX_MEMBERS = 1000;
const MAX_MEMBER_BYTES = 256 * 1024 * 1024;

export function entryAddress(archivePath, member) {
  return `${archivePath}#${encodeURIComponent(member)}`;
}

export function parseAddress(address) {
  const hash = address.lastIndexOf('#');
  if (hash <= 0) throw new Error(`that is not the address of a part: ${JSON.stringify(address)}`);
  let member;
  try {
    member = decodeURIComponent(address.slice(hash + 1));
  } catch {
    throw new Error(`that is not the address of a part: ${JSON.stringify(address)}`);
  }
  return { archivePath: address.slice(0, hash), member };
}

// What an archiver or a Mac keeps beside the files of an archive, which are
// none of the person's files: "__MACOSX/…", "._name", ".DS_Store".
function isArchiversRecord(name) {
  const last = name.slice(name.lastIndexOf('/') + 1);
  return name.startsWith('__MACOSX/') || last.startsWith('._') || last === '.DS_Store';
}

// The files of the archive (folders and the archiver's own records left
// out), in the archive's order: at most MAX_MEMBERS of them listed, and how
// many there are.
export function listMembers(bytes) {
  const members = [];
  let count = 0;
  try {
    unzipSync(bytes, {
      filter: (file) => {
        if (file.name.endsWith('/') || isArchiversRecord(file.name)) return false;
        count += 1;
        if (members.length < MAX_MEMBERS) members.push({ name: file.name, size: file.originalSize });
        return false;
      },
    });
  } catch (err) {
    throw new Error(`the archive could not be opened: ${err?.message ?? err}`);
  }
  return { members, count };
}

export function memberBytes(bytes, member) {
  let found;
  try {
    found = unzipSync(bytes, {
      filter: (file) => {
        if (file.name !== member) return false;
        if (file.originalSize > MAX_MEMBER_BYTES) throw new Error(`${member} is too large to read`);
        return true;
      },
    });
  } catch (err) {
    throw new Error(`the archive could not be opened: ${err?.message ?? err}`);
  }
  if (!(member in found)) throw new Error(`the archive holds no ${JSON.stringify(member)}`);
  return found[member];
}
