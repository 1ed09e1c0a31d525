"""The Python examples of README.md, read from the README itself.

    PYTHONPATH=build/python /usr/bin/python3 docs/readme_python.py

runs the first example of the README's Python section at the top of the
repository, which draws docs/enzyme.png, the picture the README shows.
python/tests/test_readme.py runs every example of the section.
"""

import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SECTION = "## Python"


def examples(readme=ROOT / "README.md"):
    """The ```python blocks of the README's Python section, in order."""
    text = pathlib.Path(readme).read_text(encoding="utf-8")
    start = text.index("\n" + SECTION + "\n")
    end = text.find("\n## ", start + 1)
    section = text[start : end if end >= 0 else len(text)]
    return re.findall(r"^```python\n(.*?)^```$", section, flags=re.S | re.M)


def main():
    os.environ.setdefault("MPLBACKEND", "Agg")
    os.chdir(ROOT)
    exec(compile(examples()[0], "README.md (Python, first example)", "exec"), {})
    print("wrote", ROOT / "docs" / "enzyme.png")


if __name__ == "__main__":
    sys.exit(main())
