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

// The files of the archive (folders left out), in the archive's order.
export function listMembers(bytes) {
  const members = [];
  try {
    unzipSync(bytes, {
      filter: (file) => {
        if (!file.name.endsWith('/') && members.length < MAX_MEMBERS) {
          members.push({ name: file.name, size: file.originalSize });
        }
        return false;
      },
    });
  } catch (err) {
    throw new Error(`the archive could not be opened: ${err?.message ?? err}`);
  }
  return members;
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
