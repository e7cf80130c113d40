// The library's version and the words for its result codes.
#include "jexo.h"

const char* jexo_version(void) { return JEXO_VERSION_STRING; }

// Takes an int, so a value outside the known codes is allowed and gets the default text. The
// strings are literals: the caller must not free them, and they stay valid for the whole run.
const char* jexo_result_name(int result) {
  switch (result) {
    case JEXO_OK: return "ok";
    case JEXO_NEED_INPUT: return "needs more input";
    case JEXO_NEED_OUTPUT: return "needs more output room";
    case JEXO_BEGIN: return "trigger line";
    case JEXO_PART: return "part line";
    case JEXO_LINE: return "data line";
    case JEXO_END: return "end line";
    case JEXO_ARTICLE_END: return "end of article";
    case JEXO_FINISHED: return "finished";
    case JEXO_ERR_UNEXPECTED_END: return "unexpected end of input";
    case JEXO_ERR_UNEXPECTED_BEGIN: return "unexpected trigger line";
    case JEXO_ERR_MISSING_PART: return "missing part line";
    case JEXO_ERR_MISSING_PART_END: return "missing end= in part line";
    case JEXO_ERR_MISSING_PART_BEGIN: return "missing begin= in part line";
    case JEXO_ERR_DANGLING_ESCAPE: return "escape character at the end of a read";
    case JEXO_ERR_PART_TOO_LONG: return "part longer than its part line declares";
    case JEXO_ERR_MISSING_NAME: return "missing name= in trigger line";
    case JEXO_ERR_MISSING_SIZE: return "missing size= in trigger line";
    case JEXO_ERR_MISSING_LINE: return "missing line= in trigger line";
    case JEXO_ERR_NOT_FOUND: return "no trigger line found";
    case JEXO_ERR_OUTPUT_TOO_SMALL: return "output buffer too small";
    case JEXO_ERR_BAD_ARGUMENT: return "bad argument";
    case JEXO_ERR_NO_MEMORY: return "out of memory";
    default: return "unknown result";
  }
}

int jexo_result_ends_file(int result) {
  // Both bounds are included, and the test rests on the numeric order of the error codes: a code
  // placed between these two counts as ending the file without a change here. Only JEXO_END is
  // tested for success, while jexo_decode reports a completed file as JEXO_OK, so this fits the
  // results of jexo_decode_stream.
  return result == JEXO_END || (result <= JEXO_ERR_UNEXPECTED_END && result >= JEXO_ERR_PART_TOO_LONG);
}
