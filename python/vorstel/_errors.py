"""The exception every failure of the library is raised as."""

_TYPES = {0: "fatal", 1: "error", 2: "warning"}


class Error(Exception):
    """A failure reported by the Vorstel library's error log.

    ``code`` is the log's numeric code (libsbml message ids, negative CVODES
    flags, or the library's own codes such as 40000 for an unknown symbol),
    ``type`` its severity ("fatal", "error" or "warning"), ``message`` the
    text, and ``entries`` every entry the log held after the failed call as
    ``(type, code, text)`` tuples.  When a time course stopped before its
    end, ``result`` holds the points it reached (a Result), else None.
    """

    result = None

    def __init__(self, message, code=0, type=1, entries=()):
        super().__init__(message, code, type, list(entries))
        self.message = message
        self.code = code
        self.type = _TYPES.get(type, type)
        self.entries = [(_TYPES.get(t, t), c, m) for t, c, m in entries]

    def __str__(self):
        return f"{self.message} (code {self.code}, {self.type})"

    def __reduce__(self):
        types = {v: k for k, v in _TYPES.items()}
        return (
            Error,
            (
                self.message,
                self.code,
                types.get(self.type, self.type),
                [(types.get(t, t), c, m) for t, c, m in self.entries],
            ),
        )
