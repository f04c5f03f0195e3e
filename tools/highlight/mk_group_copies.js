// Copies of an expression's text with its groups made non-capturing, for writing out a group
// repeated a fixed number of times: "(X){3}" matches as "(?:X')(?:X')(X)" does, X' being X
// without captures, and the last copy holds what the repeat's last round captured. V4's compiler
// of expressions to machine code gives up on a fixed repeat of a group and leaves the whole
// expression to its much slower interpreter; it compiles the copies. Holds only declarations,
// so the code before it in a file can call it.
function mkGroupCopiesWithoutCaptures(pattern, copies) {
  let plain = "";
  let inClass = false;
  for (let i = 0; i < pattern.length; ++i) {
    const c = pattern[i];
    if (c === "\\") {
      plain += c + pattern.charAt(i + 1);
      ++i;
    } else if (inClass) {
      if (c === "]") inClass = false;
      plain += c;
    } else if (c === "[") {
      inClass = true;
      plain += c;
    } else if (c === "(" && pattern[i + 1] !== "?") {
      plain += "(?:";
    } else if (c === "(" && pattern[i + 2] === "<" && pattern[i + 3] !== "=" && pattern[i + 3] !== "!") {
      // A named group "(?<name>": its name is dropped with its capture.
      const close = pattern.indexOf(">", i);
      plain += "(?:";
      i = close;
    } else {
      plain += c;
    }
  }
  return ("(?:" + plain + ")").repeat(copies);
}
