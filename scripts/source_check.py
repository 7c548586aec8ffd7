"""What the repository's source checks share: the files they read and their self-test."""
import os
import subprocess
import sys
import tempfile


def repo_files(root, skip=(".git", "node_modules")):
    """The files git knows or would add; a walk without build folders where git is missing."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard", "-z"],
                             capture_output=True, check=True).stdout
        return [f for f in out.decode("utf-8", "replace").split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d not in skip and not d.startswith("build")]
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return found


def self_test(hits, planted, clean):
    """Plants each file of `planted` and `clean` in a scratch tree: every planted one must be
    caught and no clean one."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**planted, **clean}.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = hits(root)
        missed = [rel for rel in planted if not any(h.startswith(rel + ":") for h in found)]
        wrong = [h for h in found if any(h.startswith(rel + ":") for rel in clean)]
        for rel in missed:
            print(f"not caught: {rel}")
        for h in wrong:
            print(f"caught wrongly: {h}")
        return 1 if missed or wrong else 0


def main(root, hits, test):
    """Prints each hit and exits 1 when there is one; --self-test runs `test` instead."""
    if "--self-test" in sys.argv[1:]:
        return test()
    found = hits(root)
    for h in found:
        print(h)
    return 1 if found else 0
