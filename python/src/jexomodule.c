/*
 * jexo._jexo: the Python face of libjexo, on the limited API (one binary for
 * every CPython from 3.11 on). It only moves buffers and fields between
 * Python and the library; the decoding, encoding and CRC work happen there,
 * with the GIL released.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>
#include <stddef.h>
#include <string.h>

#include "jexo.h"

/* Below this many bytes the GIL stays held: releasing and taking it back
 * would cost more than the work (hashlib draws the line at the same place). */
#define GIL_MIN 2048

/* These live as long as the process: module_def has a state size of -1, so the module keeps its
   state here and not per interpreter. PyInit__jexo fills them, except CodeEnum, which stays NULL
   until _register_code is called. Each one holds its own reference. */
static PyObject *DecodeError;
static PyTypeObject *ResultType;
static PyTypeObject *DecoderType;
static PyTypeObject *EventType;
static PyObject *CodeEnum; /* jexo.Code, once the package has registered it */
static PyObject *RebuildResult; /* jexo._jexo._result, which unpickles a Result */

/* A result code as jexo.Code where the package has registered it. */
static PyObject *code_object(int code) {
  /* Calling the registered class runs Python code and may raise, so callers must be ready for NULL
     with an exception set, just as for a failed PyLong_FromLong. */
  if (CodeEnum) return PyObject_CallFunction(CodeEnum, "i", code);
  return PyLong_FromLong(code);
}

/* Keyword-only arguments of a METH_FASTCALL call: names[i] fills vals[i]. */
static int take_kwargs(const char *fn, PyObject *kwnames, PyObject *const *kwvals, const char *const *names,
                       PyObject **vals, int count) {
  /* kwnames is NULL when the call passed no keywords. The vals entries then keep the NULL that the
     caller put there, which later code reads as "not given". */
  if (!kwnames) return 0;
  Py_ssize_t n = PyTuple_Size(kwnames);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *key = PyTuple_GetItem(kwnames, i);
    int j = 0;
    while (j < count && PyUnicode_CompareWithASCIIString(key, names[j]) != 0) j++;
    /* The search ran past the last known name, so the keyword is refused and the whole call fails
       with it. */
    if (j == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fn, key);
      return -1;
    }
    /* A borrowed reference: the caller's argument array keeps the value alive for the length of
       the call, so nothing here or in the callers drops it. */
    vals[j] = kwvals[i];
  }
  return 0;
}

/* Both bounds are inclusive: crc32 passes 1 and 2, so 0 or 3 arguments raise TypeError. Callers
   must test this before they read args[0] and onward, since the array holds no more positional
   entries than nargs says. */
static int positional(const char *fn, Py_ssize_t nargs, Py_ssize_t min, Py_ssize_t max) {
  if (nargs >= min && nargs <= max) return 0;
  PyErr_Format(PyExc_TypeError, "%s() takes %zd to %zd positional arguments but %zd were given", fn, min, max,
               nargs);
  return -1;
}

/* ------------------------------------------------------------------ Result */

typedef struct {
  PyObject_HEAD
  jexo_header h;     /* h.name is not used: the name is raw_name */
  /* Taken from the header while the input buffer was still held, so a Result stays valid after
     that buffer is released. */
  PyObject *raw_name; /* bytes */
  PyObject *data;     /* bytes, or None */
  /* 0 in the Results made for events and for Decoder.header, which are not tied to one input
     buffer. */
  Py_ssize_t consumed;
} ResultObject;

/* Builds every Result: for decode, decode_into, events, Decoder.header and unpickling. It copies
   the header by value and the name into a bytes object, and takes a reference of its own to data,
   so the caller keeps (and must drop) its own. h->name must still point to readable memory when
   this is called. */
static PyObject *new_result(const jexo_header *h, PyObject *data, Py_ssize_t consumed) {
  ResultObject *r = PyObject_New(ResultObject, ResultType);
  if (!r) return NULL;
  r->h = *h;
  /* The copied pointer leads into memory that the Result does not own and that may soon be gone,
     so it is cleared. This also keeps a raw address out of the bytes that result_reduce writes. */
  r->h.name = NULL;
  r->raw_name = PyBytes_FromStringAndSize(h->name ? h->name : "", h->name ? (Py_ssize_t)h->name_len : 0);
  if (!r->raw_name) {
    /* PyObject_New does not zero the fields, so data has to be set before the Py_DECREF:
       result_dealloc reads both pointers, and an unset one would be taken for an object. */
    r->data = NULL;
    Py_DECREF(r);
    return NULL;
  }
  Py_INCREF(data);
  r->data = data;
  r->consumed = consumed;
  return (PyObject *)r;
}

static void result_dealloc(PyObject *self) {
  ResultObject *r = (ResultObject *)self;
  Py_XDECREF(r->raw_name);
  Py_XDECREF(r->data);
  /* The type is a heap type and each instance holds a reference to it. It is read before the
     object is freed, because Py_TYPE(self) would otherwise look into released memory, and dropped
     last. */
  PyTypeObject *tp = Py_TYPE(self);
  PyObject_Free(self);
  Py_DECREF(tp);
}

/* The getters read one field each, described by their closure. */
enum { F_I64, F_I32, F_U64, F_U32, F_OPT_I64, F_OPT_U32, F_CHECK };
/* One entry tells result_field where in jexo_header a value lies and how to read it. The kind must
   match the member's C type in width and sign, since the read is a plain cast at the offset that
   the compiler cannot check. */
typedef struct {
  int kind;
  size_t offset;
  size_t has_offset; /* for F_OPT_*: the int that says whether the value is there */
} Field;

#define HOFF(m) offsetof(jexo_header, m)
/* has_offset is 0 where the kind does not use it. For the optional kinds it names the member
   beside the value, as has_crc32 for crc32, so that a missing value is told apart from one that is
   really 0. */
static const Field f_size = {F_I64, HOFF(size), 0}, f_line = {F_I32, HOFF(line), 0},
                   f_part = {F_I32, HOFF(part), 0}, f_begin = {F_I64, HOFF(begin), 0},
                   f_end = {F_I64, HOFF(end), 0},
                   f_end_size = {F_OPT_I64, HOFF(end_size), HOFF(has_end_size)},
                   f_crc32 = {F_OPT_U32, HOFF(crc32), HOFF(has_crc32)},
                   f_pcrc32 = {F_OPT_U32, HOFF(pcrc32), HOFF(has_pcrc32)},
                   f_decoded = {F_U64, HOFF(decoded), 0}, f_crc = {F_U32, HOFF(crc), 0},
                   f_crc_included = {F_U32, HOFF(crc_included), 0},
                   f_size_ok = {F_CHECK, HOFF(size_check), 0}, f_crc_ok = {F_CHECK, HOFF(crc_check), 0},
                   f_length_ok = {F_CHECK, HOFF(length_check), 0};

/* Three states become three Python values: a check that was not made gives None, a pass gives
   True, and anything else gives False. */
static PyObject *check_object(jexo_check c) {
  if (c == JEXO_CHECK_NONE) Py_RETURN_NONE;
  return PyBool_FromLong(c == JEXO_CHECK_PASS);
}

static PyObject *result_field(PyObject *self, void *closure) {
  const Field *f = closure;
  /* The offsets in Field count from the start of the embedded header and not from the start of the
     object, so the base address has to be that of h. */
  const char *h = (const char *)&((ResultObject *)self)->h;
  switch (f->kind) {
    case F_I64: return PyLong_FromLongLong(*(const int64_t *)(h + f->offset));
    case F_I32: return PyLong_FromLong(*(const int32_t *)(h + f->offset));
    case F_U64: return PyLong_FromUnsignedLongLong(*(const uint64_t *)(h + f->offset));
    case F_U32: return PyLong_FromUnsignedLong(*(const uint32_t *)(h + f->offset));
    case F_OPT_I64:
      /* Without the flag the member's content means nothing, so it is not read and the attribute
         is None. */
      if (!*(const int *)(h + f->has_offset)) Py_RETURN_NONE;
      return PyLong_FromLongLong(*(const int64_t *)(h + f->offset));
    case F_OPT_U32:
      if (!*(const int *)(h + f->has_offset)) Py_RETURN_NONE;
      return PyLong_FromUnsignedLong(*(const uint32_t *)(h + f->offset));
    default: return check_object(*(const jexo_check *)(h + f->offset));
  }
}

static PyObject *result_name(PyObject *self, void *closure) {
  (void)closure;
  ResultObject *r = (ResultObject *)self;
  /* Decodes anew on each access; raw_name stays the exact bytes. Encoding the str back through
     PyUnicode_EncodeFSDefault, as encode does with a str name, gives the same bytes where the file
     system encoding uses surrogateescape. */
  return PyUnicode_DecodeFSDefaultAndSize(PyBytes_AsString(r->raw_name), PyBytes_Size(r->raw_name));
}

static PyObject *result_ok(PyObject *self, void *closure) {
  (void)closure;
  const jexo_header *h = &((ResultObject *)self)->h;
  /* A check that was not made does not count against the file: size passed, CRC not made and
     length passed still gives True. result_repr holds the same test, so the two have to change
     together. */
  return PyBool_FromLong(h->size_check != JEXO_CHECK_FAIL && h->crc_check != JEXO_CHECK_FAIL &&
                         h->length_check != JEXO_CHECK_FAIL);
}

static PyObject *result_repr(PyObject *self) {
  ResultObject *r = (ResultObject *)self;
  PyObject *name = result_name(self, NULL);
  if (!name) return NULL;
  int ok = r->h.size_check != JEXO_CHECK_FAIL && r->h.crc_check != JEXO_CHECK_FAIL &&
           r->h.length_check != JEXO_CHECK_FAIL;
  /* PyUnicode_FromFormat takes variable arguments and cannot convert them, so each cast gives the
     value exactly the width its format expects. %R quotes the name and escapes what cannot be
     printed, lone surrogates included. */
  PyObject *s = PyUnicode_FromFormat("jexo.Result(name=%R, size=%lld, part=%d, decoded=%llu, crc=0x%08x, ok=%s)",
                                     name, (long long)r->h.size, (int)r->h.part,
                                     (unsigned long long)r->h.decoded, (unsigned)r->h.crc, ok ? "True" : "False");
  Py_DECREF(name);
  return s;
}

/* A Result pickles as its header's bytes (for a build of this library on a
 * machine of the same kind), its name, its data and the input taken. */
static PyObject *result_reduce(PyObject *self, PyObject *unused) {
  (void)unused;
  ResultObject *r = (ResultObject *)self;
  jexo_header h;
  memset(&h, 0, sizeof h);
  h = r->h;
  /* Pickle stores the callable by name and the tuple as its arguments, in the order py_result
     parses them: header bytes, raw name, data, consumed. A change to one format string needs the
     same change in the other. With PY_SSIZE_T_CLEAN the length for y# must be a Py_ssize_t, hence
     the cast. */
  return Py_BuildValue("O(y#OOn)", RebuildResult, (const char *)&h, (Py_ssize_t)sizeof h, r->raw_name, r->data,
                       r->consumed);
}

/* The other half of result_reduce. The Result type cannot be called from Python, so pickle needs
   this function to make one. The pointers parsed here are borrowed from args, which outlives the
   call, and new_result copies or references what it keeps. */
static PyObject *py_result(PyObject *module, PyObject *args) {
  (void)module;
  const char *hb;
  Py_ssize_t hlen, consumed;
  PyObject *name, *data;
  if (!PyArg_ParseTuple(args, "y#SOn:_result", &hb, &hlen, &name, &data, &consumed)) return NULL;
  /* The header is taken as raw memory, so its length must equal this build's struct. The S format
     has already made sure that name is bytes; data is tested here to keep the rule that it is
     bytes or None. */
  if (hlen != (Py_ssize_t)sizeof(jexo_header) || (data != Py_None && !PyBytes_Check(data))) {
    PyErr_SetString(PyExc_ValueError, "not a Result of this build");
    return NULL;
  }
  jexo_header h;
  /* Copied and not cast, because the start of a bytes payload need not be aligned for the 64-bit
     members of the struct. */
  memcpy(&h, hb, sizeof h);
  /* The pickled header carries no usable name pointer, so the name is put back from its own bytes
     object, and its length with it, before new_result copies it. */
  h.name = PyBytes_AsString(name);
  h.name_len = (size_t)PyBytes_Size(name);
  return new_result(&h, data, consumed);
}

static PyMethodDef result_methods[] = {{"__reduce__", result_reduce, METH_NOARGS, NULL}, {NULL, NULL, 0, NULL}};

/* Passes the Field as the closure, which reaches result_field on each access. The cast drops const
   because the closure is a plain void pointer; the getter treats it as const again. */
#define FIELD(n, f, doc) {n, result_field, NULL, doc, (void *)&f}
static PyGetSetDef result_getset[] = {
    {"name", result_name, NULL, "name= of the trigger line as str (undecodable bytes as surrogates, as os.fsdecode)", NULL},
    FIELD("size", f_size, "size= of the trigger line: the whole file's size"),
    FIELD("line", f_line, "line= of the trigger line"),
    FIELD("part", f_part, "part= of the trigger line; 0 for a file in one part"),
    FIELD("begin", f_begin, "begin= of the part line: the part's first byte in the file, from 1; 0 without one"),
    FIELD("end", f_end, "end= of the part line: the part's last byte in the file, from 1; 0 without one"),
    FIELD("end_size", f_end_size, "size= of the end line, or None"),
    FIELD("crc32", f_crc32, "crc32= of the end line (the whole file's CRC-32), or None"),
    FIELD("pcrc32", f_pcrc32, "pcrc32= of the end line (the part's CRC-32), or None"),
    FIELD("decoded", f_decoded, "the number of bytes decoded"),
    FIELD("crc", f_crc, "the CRC-32 of the bytes decoded"),
    FIELD("crc_included", f_crc_included, "the value of the end line that the CRC check compared crc with"),
    FIELD("size_ok", f_size_ok, "the end line's size= against decoded: True, False, or None when not made"),
    FIELD("crc_ok", f_crc_ok, "the CRC check (crc32= for a file in one part, pcrc32= for a part), or None"),
    FIELD("length_ok", f_length_ok, "size= of the trigger line (a part: end - begin + 1) against decoded, or None"),
    {"ok", result_ok, NULL, "True unless a check failed", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyMemberDef result_members[] = {
    {"raw_name", T_OBJECT, offsetof(ResultObject, raw_name), READONLY, "name= of the trigger line as bytes"},
    {"data", T_OBJECT, offsetof(ResultObject, data), READONLY,
     "the decoded bytes (None from decode_into and in the results of events)"},
    {"consumed", T_PYSSIZET, offsetof(ResultObject, consumed), READONLY,
     "the input bytes taken: up to and including the end line"},
    {NULL, 0, 0, 0, NULL}};

static PyType_Slot result_slots[] = {
    {Py_tp_dealloc, result_dealloc},
    {Py_tp_repr, result_repr},
    {Py_tp_getset, result_getset},
    {Py_tp_members, result_members},
    {Py_tp_methods, result_methods},
    {Py_tp_doc, "What the lines of one encoded file say, and what decoding it found."},
    {0, NULL}};
/* Instantiation is disallowed, so Result() raises TypeError and each instance comes from
   new_result with its fields filled. There is no garbage collector support, and none is needed: an
   instance refers to bytes and None, which cannot form a cycle. */
static PyType_Spec result_spec = {"jexo.Result", sizeof(ResultObject), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, result_slots};

/* ---------------------------------------------------------------- errors */

/* Raises DecodeError (MemoryError for JEXO_ERR_NO_MEMORY) for code, with its
 * code, the input offset where decoding stopped and the result (or None). */
static PyObject *raise_code(int code, Py_ssize_t offset, PyObject *result) {
  /* Raised without code, offset or result: building the message and the attributes would need more
     memory. */
  if (code == JEXO_ERR_NO_MEMORY) return PyErr_NoMemory();
  PyObject *msg = PyUnicode_FromFormat("%s (code %d) at input offset %zd", jexo_result_name(code), code, offset);
  PyObject *exc = msg ? PyObject_CallFunctionObjArgs(DecodeError, msg, NULL) : NULL;
  Py_XDECREF(msg);
  if (!exc) return NULL;
  PyObject *c = code_object(code), *o = PyLong_FromSsize_t(offset);
  /* The exception is raised only once all three attributes are on it, so a handler can rely on
     them. If a step fails, the error of that step is already set and is what the caller sees.
     Either way the return is NULL. */
  if (c && o && PyObject_SetAttrString(exc, "code", c) == 0 && PyObject_SetAttrString(exc, "offset", o) == 0 &&
      PyObject_SetAttrString(exc, "result", result ? result : Py_None) == 0)
    PyErr_SetObject(DecodeError, exc);
  Py_XDECREF(c);
  Py_XDECREF(o);
  Py_DECREF(exc);
  return NULL;
}

/* ---------------------------------------------------------------- decode */

static jexo_result decode_buffer(const Py_buffer *in, void *out, size_t out_avail, unsigned flags,
                                 jexo_header *h, size_t *used, size_t *written) {
  jexo_result rc;
  /* 2047 bytes are decoded with the GIL held, 2048 with it released. No Python API may be used in
     between; the buffers stay valid because the callers hold them for the whole call. */
  if (in->len >= GIL_MIN) {
    Py_BEGIN_ALLOW_THREADS
    rc = jexo_decode(in->buf, (size_t)in->len, out, out_avail, flags, h, used, written);
    Py_END_ALLOW_THREADS
  } else {
    rc = jexo_decode(in->buf, (size_t)in->len, out, out_avail, flags, h, used, written);
  }
  return rc;
}

/* A bytes object of `len` bytes from `b`, which was made with room for `cap`
 * and is not shared yet: it keeps its block when that wastes less than half
 * of it (set to its length as _PyBytes_Resize would, without the realloc that
 * the limited API does not offer), else the bytes move to one of their size. */
static PyObject *bytes_to_length(PyObject *b, Py_ssize_t len, Py_ssize_t cap) {
  /* With room for 1000 bytes, a length of 499 is copied to a new object and 500 keeps the block.
     The reference to b is used up on both paths and also when the copy fails, so callers must
     replace their pointer with the return value. */
  if (len < cap / 2) {
    PyObject *exact = PyBytes_FromStringAndSize(PyBytes_AsString(b), len);
    Py_DECREF(b);
    return exact;
  }
  /* The size field is changed in place, which is allowed only while no other code has seen the
     object or its hash. The NUL that ends every bytes object then has to be written again at the
     new end; it fits even for len == cap, since a bytes block has one byte more than its size. */
  Py_SET_SIZE((PyVarObject *)b, len);
  PyBytes_AsString(b)[len] = '\0';
  return b;
}

static const char *const article_kw[] = {"article"};

static PyObject *py_decode(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  (void)module;
  PyObject *article = NULL;
  /* In a METH_FASTCALL call with keywords the keyword values follow the positional ones in the
     same array, so they start at args + nargs. */
  if (positional("decode", nargs, 1, 1) < 0 || take_kwargs("decode", kwnames, args + nargs, article_kw, &article, 1) < 0)
    return NULL;
  /* Any object is accepted for its truth value. Finding that out can raise, which gives -1, and
     happens before a buffer is held, so there is nothing to release. */
  int art = article ? PyObject_IsTrue(article) : 0;
  if (art < 0) return NULL;
  Py_buffer in;
  if (PyObject_GetBuffer(args[0], &in, PyBUF_SIMPLE) < 0) return NULL;
  /* A file never decodes to more bytes than its input's length. */
  PyObject *out = PyBytes_FromStringAndSize(NULL, in.len);
  if (!out) {
    PyBuffer_Release(&in);
    return NULL;
  }
  jexo_header h;
  size_t used = 0, written = 0;
  jexo_result rc = decode_buffer(&in, PyBytes_AsString(out), (size_t)in.len, art ? JEXO_ARTICLE : 0, &h, &used,
                                 &written);
  PyObject *result = NULL;
  /* A 10000-byte input gets a 10000-byte output block; if 9700 bytes were decoded the block is
     kept and shortened, and if 3000 were, they move to a block of their own. */
  out = bytes_to_length(out, (Py_ssize_t)written, in.len);
  if (out) result = new_result(&h, out, (Py_ssize_t)used); /* h.name points into the input: copied here */
  /* The Result has its own reference by now, so this drops the local one. If new_result failed, it
     frees the data instead. */
  Py_XDECREF(out);
  PyBuffer_Release(&in);
  if (result && rc != JEXO_OK) {
    /* The Result is built before the error is looked at, so the exception can carry what was
       decoded so far. raise_code attaches it with a reference of its own, after which the local
       one is dropped and NULL is returned. */
    raise_code(rc, (Py_ssize_t)used, rc == JEXO_ERR_NOT_FOUND ? NULL : result);
    Py_CLEAR(result);
  }
  return result;
}

static const char *const decode_into_kw[] = {"article"};

static PyObject *py_decode_into(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  (void)module;
  PyObject *article = NULL;
  if (positional("decode_into", nargs, 2, 2) < 0 ||
      take_kwargs("decode_into", kwnames, args + nargs, decode_into_kw, &article, 1) < 0)
    return NULL;
  int art = article ? PyObject_IsTrue(article) : 0;
  if (art < 0) return NULL;
  Py_buffer in, out;
  if (PyObject_GetBuffer(args[0], &in, PyBUF_SIMPLE) < 0) return NULL;
  if (PyObject_GetBuffer(args[1], &out, PyBUF_WRITABLE) < 0) {
    PyBuffer_Release(&in);
    /* Translates just the refusal of a buffer that exists but is read-only or not contiguous.
       Other errors, such as the TypeError for an object without a buffer, go on unchanged. */
    if (PyErr_ExceptionMatches(PyExc_BufferError)) { /* as readinto() and recv_into() say it */
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, "decode_into() argument 2 must be a writable, contiguous buffer");
    }
    return NULL;
  }
  jexo_header h;
  size_t used = 0, written = 0;
  jexo_result rc = decode_buffer(&in, out.buf, (size_t)out.len, art ? JEXO_ARTICLE : 0, &h, &used, &written);
  /* Has to come before the input is released, because h.name still points into it. The data is
     None since the bytes already lie in the caller's buffer. */
  PyObject *result = new_result(&h, Py_None, (Py_ssize_t)used);
  PyBuffer_Release(&out);
  PyBuffer_Release(&in);
  if (result && rc != JEXO_OK) {
    raise_code(rc, (Py_ssize_t)used, rc == JEXO_ERR_NOT_FOUND ? NULL : result);
    Py_CLEAR(result);
  }
  return result;
}

/* --------------------------------------------------------------- Decoder */

typedef struct {
  PyObject_HEAD
  jexo_decoder *d;
  int busy;         /* a call is in the library, the GIL released */
  int article_done; /* the body has ended: nothing more is taken until reset */
} DecoderObject;

/* Serves both __init__ and reset(), and __init__ may be called again on a live object. Options not
   given count as False: reset() on a Decoder made with article=True leaves article mode unless it
   is asked for again. */
static int decoder_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *kw[] = {"article", "line_events", NULL};
  int article = 0, line_events = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$pp:Decoder", kw, &article, &line_events)) return -1;
  DecoderObject *o = (DecoderObject *)self;
  /* A reset while another thread is inside the library would change the decoder under it. busy is
     read with the GIL held, so the answer is current. */
  if (o->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the Decoder is in use by another thread");
    return -1;
  }
  unsigned flags = (article ? JEXO_ARTICLE : 0) | (line_events ? JEXO_LINE_EVENTS : 0);
  o->article_done = 0;
  /* An existing decoder is reset and kept; making a new one here would leak the old one. */
  if (o->d) {
    jexo_decoder_reset(o->d, flags);
    return 0;
  }
  o->d = jexo_decoder_new(flags);
  if (!o->d) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

static void decoder_dealloc(PyObject *self) {
  jexo_decoder_free(((DecoderObject *)self)->d);
  PyTypeObject *tp = Py_TYPE(self);
  /* The memory came from the type's allocator, so it goes back through the type's own tp_free
     slot, which the limited API gives by PyType_GetSlot and not as a struct member. */
  freefunc f = PyType_GetSlot(tp, Py_tp_free);
  f(self);
  Py_DECREF(tp);
}

/* Entry check for feed, close and the getters. Python zeroes a new object, so one made by __new__
   without __init__ has d == NULL and is refused here. On success busy is set and the caller must
   clear it; the GIL is held from the test to the set, so two threads cannot both get through. */
static DecoderObject *decoder_take(PyObject *self) {
  DecoderObject *o = (DecoderObject *)self;
  if (!o->d) {
    PyErr_SetString(PyExc_ValueError, "the Decoder was not initialised");
    return NULL;
  }
  if (o->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the Decoder is in use by another thread");
    return NULL;
  }
  o->busy = 1;
  return o;
}

/* The event that the decoder has just given, as a jexo.Event. */
static PyObject *new_event(jexo_decoder *d, int code, Py_ssize_t pos) {
  size_t len = 0;
  /* Text, offset and header describe the decoder's present state, so this must run before the next
     jexo_decode_stream call. busy is still set, which keeps other threads off the decoder even if
     code_object runs Python code. */
  const char *text = jexo_decoder_text(d, &len);
  PyObject *ev = PyStructSequence_New(EventType);
  if (!ev) return NULL;
  /* The order is that of event_fields, and PyStructSequence_SetItem takes over the reference to
     each item. */
  PyObject *items[5] = {code_object(code), PyLong_FromSsize_t(pos),
                        PyLong_FromUnsignedLongLong(jexo_decoder_offset(d)),
                        PyBytes_FromStringAndSize(text ? text : "", text ? (Py_ssize_t)len : 0),
                        new_result(jexo_decoder_header(d), Py_None, 0)};
  for (int i = 0; i < 5; i++) {
    if (!items[i]) {
      for (int j = 0; j < 5; j++) Py_XDECREF(items[j]);
      Py_DECREF(ev);
      return NULL;
    }
    PyStructSequence_SetItem(ev, i, items[i]);
  }
  return ev;
}

/* Feeds in[0..len) (finish: as the last input) and gives (data, events). */
static PyObject *decoder_run(DecoderObject *o, const char *in, size_t len, int finish) {
  /* After the body's end a feed takes nothing and gives nothing. */
  Py_ssize_t cap = o->article_done ? 0 : (Py_ssize_t)len + 8192, fill = 0;
  /* The object must have been taken with decoder_take. Every way out passes through done, which
     clears busy, so callers must not clear it themselves. The output starts with room for the
     chunk and 8192 bytes more: a 1000-byte chunk gets 9192. */
  PyObject *out = PyBytes_FromStringAndSize(NULL, cap), *events = PyList_New(0), *ret = NULL;
  if (!out || !events) goto done;
  size_t at = 0;
  int grow = 0;
  while (!o->article_done) {
    if (grow) { /* the output is full: move to a block twice as large */
      PyObject *bigger = PyBytes_FromStringAndSize(NULL, cap * 2);
      if (!bigger) goto done;
      /* Only the first fill bytes have been written, so no more than those are moved. Growth from
         9192 goes to 18384, and the decoder continues behind what is already there. */
      memcpy(PyBytes_AsString(bigger), PyBytes_AsString(out), (size_t)fill);
      Py_DECREF(out);
      out = bigger;
      cap *= 2;
      grow = 0;
    }
    size_t used = 0, written = 0;
    /* Worked out anew on each round, as out may have moved and fill has grown, and done before the
       GIL is released because it calls the Python API. */
    char *dst = PyBytes_AsString(out) + fill;
    jexo_result rc;
    Py_BEGIN_ALLOW_THREADS
    rc = jexo_decode_stream(o->d, in + at, len - at, &used, dst, (size_t)(cap - fill), &written,
                            finish ? JEXO_FINISH : 0);
    Py_END_ALLOW_THREADS
    at += used;
    fill += (Py_ssize_t)written;
    /* Not an event: the same input position is continued with a larger block. */
    if (rc == JEXO_NEED_OUTPUT) {
      grow = 1;
      continue;
    }
    if (rc == JEXO_NEED_INPUT || rc == JEXO_FINISHED) break;
    /* These two are failures of the call itself and are raised; the data and events gathered in
       this call are dropped. Other error codes concern the encoded text and become events, after
       which the loop carries on. */
    if (rc == JEXO_ERR_BAD_ARGUMENT || rc == JEXO_ERR_NO_MEMORY) {
      raise_code(rc, (Py_ssize_t)jexo_decoder_offset(o->d), NULL);
      goto done;
    }
    /* fill is the number of output bytes so far, so pos splits the returned data: with pos 300,
       data[:300] was decoded before the event and data[300:] after it. */
    PyObject *ev = new_event(o->d, rc, fill);
    if (!ev || PyList_Append(events, ev) < 0) {
      Py_XDECREF(ev);
      goto done;
    }
    /* The list holds its own reference, so the local one is dropped. */
    Py_DECREF(ev);
    if (rc == JEXO_ARTICLE_END) { /* the decoder takes nothing more until reset */
      o->article_done = 1;
      break;
    }
  }
  /* Small results leave the roomy block: from 9192 bytes of room, anything below 4596 is copied to
     its exact size. On failure out is NULL, ret stays NULL and the exception goes to the caller. */
  out = bytes_to_length(out, fill, cap);
  if (out) ret = PyTuple_Pack(2, out, events);
done:
  Py_XDECREF(out);
  Py_XDECREF(events);
  o->busy = 0;
  return ret;
}

static PyObject *decoder_feed(PyObject *self, PyObject *chunk) {
  Py_buffer in;
  /* The buffer is taken before the decoder, so a chunk without a buffer fails without leaving busy
     set. It is released on both paths, also when the decoder could not be taken. */
  if (PyObject_GetBuffer(chunk, &in, PyBUF_SIMPLE) < 0) return NULL;
  DecoderObject *o = decoder_take(self);
  PyObject *ret = o ? decoder_run(o, in.buf, (size_t)in.len, 0) : NULL;
  PyBuffer_Release(&in);
  return ret;
}

static PyObject *decoder_close(PyObject *self, PyObject *unused) {
  (void)unused;
  DecoderObject *o = decoder_take(self);
  /* An empty input with finish set makes decoder_run pass JEXO_FINISH. The result has the same
     shape as that of feed, as the end of the input may still give data and events. */
  return o ? decoder_run(o, "", 0, 1) : NULL;
}

static PyObject *decoder_reset(PyObject *self, PyObject *args, PyObject *kwargs) {
  if (decoder_init(self, args, kwargs) < 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *decoder_offset(PyObject *self, void *closure) {
  (void)closure;
  DecoderObject *o = decoder_take(self);
  if (!o) return NULL;
  /* decoder_take is used here for its checks. The GIL is not released before the read, so busy can
     be cleared at once; leaving it set would lock the Decoder for good. */
  o->busy = 0;
  return PyLong_FromUnsignedLongLong(jexo_decoder_offset(o->d));
}

static PyObject *decoder_header(PyObject *self, void *closure) {
  (void)closure;
  DecoderObject *o = decoder_take(self);
  if (!o) return NULL;
  o->busy = 0;
  return new_result(jexo_decoder_header(o->d), Py_None, 0);
}

static PyMethodDef decoder_methods[] = {
    {"feed", decoder_feed, METH_O,
     "feed($self, chunk, /)\n"
     "--\n"
     "\n"
     "Takes the next chunk of encoded text (any buffer, of any size) and gives the\n"
     "bytes decoded from it and the events met, in order. An event's pos is where\n"
     "it stands in those bytes. In article mode the decoder stops at\n"
     "Code.ARTICLE_END: the input behind the body is not taken (see offset)."},
    {"close", decoder_close, METH_NOARGS,
     "close($self, /)\n"
     "--\n"
     "\n"
     "Ends the input: a last read without a line end is taken, and an encoded file\n"
     "still open ends in Code.ERR_UNEXPECTED_END."},
    {"reset", (PyCFunction)(void (*)(void))decoder_reset, METH_VARARGS | METH_KEYWORDS,
     "reset($self, /, *, article=False, line_events=False)\n"
     "--\n"
     "\n"
     "Starts anew, as just made, for a new input."},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef decoder_getset[] = {
    {"offset", decoder_offset, NULL, "input bytes taken since the decoder was made or reset", NULL},
    {"header", decoder_header, NULL, "the Result of the encoded file in hand (or last ended), its data None", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyType_Slot decoder_slots[] = {
    {Py_tp_init, decoder_init},
    {Py_tp_dealloc, decoder_dealloc},
    {Py_tp_methods, decoder_methods},
    {Py_tp_getset, decoder_getset},
    {Py_tp_doc,
     "Decoder(*, article=False, line_events=False)\n"
     "--\n"
     "\n"
     "The push decoder, for text that arrives in chunks. It scans for trigger\n"
     "lines and decodes every encoded file it finds, one after another.\n"
     "article=True takes a transmitted article body (lines end in CR LF, a line\n"
     "'.' ends it), as read from a news server; line_events=True reports Code.LINE\n"
     "before each data read. One Decoder serves one thread at a time."},
    {0, NULL}};
/* Without Py_TPFLAGS_BASETYPE the type cannot be subclassed. Its instances hold no Python objects,
   so the garbage collector need not know them. */
static PyType_Spec decoder_spec = {"jexo.Decoder", sizeof(DecoderObject), 0, Py_TPFLAGS_DEFAULT, decoder_slots};

static PyStructSequence_Field event_fields[] = {
    {"code", "the event or error (jexo.Code)"},
    {"pos", "where in the bytes of this feed() or close() it stands"},
    {"offset", "input bytes taken up to it, since the decoder was made or reset"},
    {"text", "the line that gave it, after the cuts of a read (see the library's jexo_decoder_text)"},
    {"header", "the Result of the encoded file in hand at the event (its data is None)"},
    {NULL, NULL}};
/* The 5 is the number of visible fields and must agree with event_fields and with the items array
   in new_event. */
static PyStructSequence_Desc event_desc = {"jexo.Event", "One event of the push decoder.", event_fields, 5};

/* ---------------------------------------------------------------- encode */

/* An optional integer keyword: *v keeps its value when the argument is None
 * or absent. */
static int opt_int64(PyObject *o, int64_t *v, int *given) {
  /* NULL means the keyword was absent; an explicit None is treated the same, and given is then
     left alone. */
  if (!o || o == Py_None) return 0;
  long long x = PyLong_AsLongLong(o);
  /* -1 is also a legal value, so the pending exception decides whether the conversion failed. */
  if (x == -1 && PyErr_Occurred()) return -1;
  *v = x;
  if (given) *given = 1;
  return 0;
}

static int opt_int32(PyObject *o, int32_t *v) {
  /* Starts from the present value, so an absent argument passes the range test and writes back
     what was there. 2147483647 is accepted, 2147483648 raises OverflowError. */
  int64_t x = *v;
  if (opt_int64(o, &x, NULL) < 0) return -1;
  if (x < INT32_MIN || x > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value out of the range of a 32-bit field");
    return -1;
  }
  *v = (int32_t)x;
  return 0;
}

#define ENCODE_REFUSALS                                                                                \
  "a name holding NUL, CR or LF or too long for a trigger line, line= below 1, a field out of range, or a " \
  "part whose end - begin + 1 is not the data's length"

/* The position of each name fixes its index in kw within py_encode: 0 is line, 4 is total, 6 is
   crc32. Reordering this list means changing those indices too. */
static const char *const encode_kw[] = {"line", "part", "begin", "end", "total", "size", "crc32"};

static PyObject *py_encode(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  (void)module;
  PyObject *kw[7] = {NULL, NULL, NULL, NULL, NULL, NULL, NULL};
  if (positional("encode", nargs, 2, 2) < 0 || take_kwargs("encode", kwnames, args + nargs, encode_kw, kw, 7) < 0)
    return NULL;
  PyObject *name = NULL;
  if (PyUnicode_Check(args[1])) {
    /* Both branches leave name as a reference that this function owns, so the single Py_DECREF at
       done fits either. opt.name points into it, so it must live until jexo_encode has returned. */
    name = PyUnicode_EncodeFSDefault(args[1]);
  } else if (PyBytes_Check(args[1])) {
    name = Py_NewRef(args[1]);
  } else {
    PyErr_SetString(PyExc_TypeError, "encode() argument 2 (name) must be str or bytes");
  }
  if (!name) return NULL;
  jexo_encode_options opt;
  memset(&opt, 0, sizeof opt);
  opt.name = PyBytes_AsString(name);
  opt.name_len = (size_t)PyBytes_Size(name);
  opt.line = JEXO_DEFAULT_LINE;
  int has_part = 0, has_begin = 0, has_end = 0, has_size = 0, has_crc = 0;
  int64_t part = 0, crc = 0;
  PyObject *ret = NULL, *out = NULL;
  Py_buffer in;
  /* Tells done that no buffer is held yet; without it, a failed option would lead to the release
     of an unset Py_buffer. */
  in.obj = NULL;
  if (opt_int32(kw[0], &opt.line) < 0 || opt_int64(kw[1], &part, &has_part) < 0 ||
      opt_int64(kw[2], &opt.begin, &has_begin) < 0 || opt_int64(kw[3], &opt.end, &has_end) < 0 ||
      opt_int32(kw[4], &opt.total) < 0 || opt_int64(kw[5], &opt.size, &has_size) < 0 ||
      opt_int64(kw[6], &crc, &has_crc) < 0)
    goto done;
  if (PyObject_GetBuffer(args[0], &in, PyBUF_SIMPLE) < 0) {
    in.obj = NULL;
    goto done;
  }
  if (has_part) {
    /* A part: begin defaults to 1, end to the last byte of the data given. */
    if (part < 1 || part > INT32_MAX || !has_size) {
      PyErr_SetString(PyExc_ValueError, "a part needs part= from 1 and size=, the whole file's size");
      goto done;
    }
    opt.part = (int32_t)part;
    if (!has_begin) opt.begin = 1;
    /* With begin=1001 and 500 bytes of data, end becomes 1500; both ends are counted from 1 and
       inclusive. If begin is absent as well, the part covers 1 to 500. */
    if (!has_end) opt.end = opt.begin + (int64_t)in.len - 1;
    if (has_crc) {
      opt.has_crc32 = 1;
      opt.crc32 = (uint32_t)crc;
    }
  } else if (has_begin || has_end || (kw[4] && kw[4] != Py_None) || has_crc) {
    PyErr_SetString(PyExc_ValueError, "begin=, end=, total= and crc32= are for a part (part=)");
    goto done;
  }
  /* The line length is tested first, so the bound is not asked for with a line below 1. A bound of
     0 stands for refused options, and one above PY_SSIZE_T_MAX could not be the size of a bytes
     object. */
  size_t bound = opt.line >= 1 ? jexo_encode_bound(&opt, (size_t)in.len) : 0;
  if (bound == 0 || bound > PY_SSIZE_T_MAX) {
    PyErr_SetString(PyExc_ValueError, "cannot encode: " ENCODE_REFUSALS);
    goto done;
  }
  out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)bound);
  if (!out) goto done;
  size_t written = 0;
  jexo_result rc;
  char *dst = PyBytes_AsString(out);
  if (in.len >= GIL_MIN) {
    Py_BEGIN_ALLOW_THREADS
    rc = jexo_encode(in.buf, (size_t)in.len, dst, bound, &opt, &written);
    Py_END_ALLOW_THREADS
  } else {
    rc = jexo_encode(in.buf, (size_t)in.len, dst, bound, &opt, &written);
  }
  if (rc != JEXO_OK) {
    PyErr_Format(PyExc_ValueError, "cannot encode: %s: " ENCODE_REFUSALS, jexo_result_name(rc));
    goto done;
  }
  ret = bytes_to_length(out, (Py_ssize_t)written, (Py_ssize_t)bound);
  /* bytes_to_length has used up the reference, even if it failed, so out is cleared to keep done
     from dropping it a second time. */
  out = NULL;
done:
  Py_XDECREF(out);
  if (in.obj) PyBuffer_Release(&in);
  Py_DECREF(name);
  return ret;
}

/* ------------------------------------------------------------------- CRC */

static PyObject *py_crc32(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
  (void)module;
  if (positional("crc32", nargs, 1, 2) < 0) return NULL;
  unsigned long value = 0;
  if (nargs == 2) {
    /* as zlib.crc32: any integer, taken modulo 2**32 */
    value = PyLong_AsUnsignedLongMask(args[1]);
    /* An argument of -1 gives this same value without an error, so the exception has to be checked
       too. The later cast keeps the low 32 bits: 2**32 + 5 continues from 5. */
    if (value == (unsigned long)-1 && PyErr_Occurred()) return NULL;
  }
  Py_buffer in;
  if (PyObject_GetBuffer(args[0], &in, PyBUF_SIMPLE) < 0) return NULL;
  uint32_t crc;
  if (in.len >= GIL_MIN) {
    Py_BEGIN_ALLOW_THREADS
    crc = jexo_crc32((uint32_t)value, in.buf, (size_t)in.len);
    Py_END_ALLOW_THREADS
  } else {
    crc = jexo_crc32((uint32_t)value, in.buf, (size_t)in.len);
  }
  PyBuffer_Release(&in);
  return PyLong_FromUnsignedLong(crc);
}

static PyObject *py_crc32_combine(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
  (void)module;
  if (positional("crc32_combine", nargs, 3, 3) < 0) return NULL;
  unsigned long a = PyLong_AsUnsignedLongMask(args[0]);
  if (a == (unsigned long)-1 && PyErr_Occurred()) return NULL;
  unsigned long b = PyLong_AsUnsignedLongMask(args[1]);
  if (b == (unsigned long)-1 && PyErr_Occurred()) return NULL;
  /* Unlike the two CRCs, the length is not reduced: a negative or too large value raises
     OverflowError instead of being wrapped into a wrong length. */
  unsigned long long len_b = PyLong_AsUnsignedLongLong(args[2]);
  if (len_b == (unsigned long long)-1 && PyErr_Occurred()) return NULL;
  return PyLong_FromUnsignedLong(jexo_crc32_combine((uint32_t)a, (uint32_t)b, len_b));
}

/* ---------------------------------------------------------------- module */

static PyObject *py_register_code(PyObject *module, PyObject *cls) {
  (void)module;
  /* The new class is in place before the old one is dropped, because dropping it can run Python
     code that might come back to code_object. */
  PyObject *old = CodeEnum;
  CodeEnum = Py_NewRef(cls);
  Py_XDECREF(old);
  Py_RETURN_NONE;
}

static PyObject *py_result_name(PyObject *module, PyObject *code) {
  (void)module;
  long c = PyLong_AsLong(code);
  if (c == -1 && PyErr_Occurred()) return NULL;
  return PyUnicode_FromString(jexo_result_name((int)c));
}

static PyMethodDef module_methods[] = {
    {"decode", (PyCFunction)(void (*)(void))py_decode, METH_FASTCALL | METH_KEYWORDS,
     "decode($module, data, /, *, article=False)\n"
     "--\n"
     "\n"
     "Decodes the first encoded file (or part) in data, any buffer, and gives its\n"
     "Result: the decoded bytes in data, the fields of its lines, the CRC and the\n"
     "verdicts of the checks (a size or CRC mismatch is a verdict, not an error).\n"
     "article=True takes data as a transmitted article body: the line '.' ends it.\n"
     "Raises DecodeError when data holds no trigger line (Code.ERR_NOT_FOUND) or\n"
     "the file ends in an error (Code.ERR_UNEXPECTED_END, ...); its offset tells\n"
     "where decoding stopped, its result what was decoded up to there."},
    {"decode_into", (PyCFunction)(void (*)(void))py_decode_into, METH_FASTCALL | METH_KEYWORDS,
     "decode_into($module, data, out, /, *, article=False)\n"
     "--\n"
     "\n"
     "As decode, into out, a writable buffer; the Result's decoded is the count of\n"
     "bytes written and its data is None. When they do not fit, raises DecodeError\n"
     "with Code.ERR_OUTPUT_TOO_SMALL and writes nothing past the end of out. A\n"
     "buffer of len(data) bytes always suffices."},
    {"encode", (PyCFunction)(void (*)(void))py_encode, METH_FASTCALL | METH_KEYWORDS,
     "encode($module, data, name, /, *, line=128, part=None, begin=None, end=None, total=None, size=None, "
     "crc32=None)\n"
     "--\n"
     "\n"
     "Encodes data, any buffer, as one encoded file named name (str or bytes):\n"
     "trigger line, data lines of line characters, end line with size= and crc32=,\n"
     "each line ending in CR LF. For a part give part (from 1) and size, the whole\n"
     "file's size; begin (default 1) and end (default begin + len(data) - 1) place\n"
     "data in the file, and total and crc32 (the whole file's CRC-32) are written\n"
     "where given. Raises ValueError for a name holding NUL, CR or LF, or options\n"
     "out of range."},
    {"crc32", (PyCFunction)(void (*)(void))py_crc32, METH_FASTCALL,
     "crc32($module, data, value=0, /)\n"
     "--\n"
     "\n"
     "The CRC-32 of data, any buffer, continuing from value, as zlib.crc32."},
    {"crc32_combine", (PyCFunction)(void (*)(void))py_crc32_combine, METH_FASTCALL,
     "crc32_combine($module, crc_a, crc_b, len_b, /)\n"
     "--\n"
     "\n"
     "The CRC-32 of A followed by B from the CRC-32 of A, that of B and B's\n"
     "length."},
    {"result_name", py_result_name, METH_O,
     "result_name($module, code, /)\n"
     "--\n"
     "\n"
     "The library's words for a result code ('unexpected end of input')."},
    {"_register_code", py_register_code, METH_O, NULL},
    {"_result", py_result, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL}};

/* The -1 says that the module keeps its state in C globals and cannot be set up separately for
   each subinterpreter. */
static struct PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "jexo._jexo", NULL, -1, module_methods,
                                        NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__jexo(void) {
  PyObject *m = PyModule_Create(&module_def);
  if (!m) return NULL;
  /* Derived from ValueError, so code that catches ValueError also catches a failed decode. */
  DecodeError = PyErr_NewExceptionWithDoc(
      "jexo.DecodeError",
      "An encoded file that ends in error, or a decode that found none.\n\n"
      "code: the library's result code (jexo.Code); offset: the input bytes taken, where decoding stopped; result: "
      "the Result so far (None for Code.ERR_NOT_FOUND).",
      PyExc_ValueError, NULL);
  ResultType = (PyTypeObject *)PyType_FromSpec(&result_spec);
  DecoderType = (PyTypeObject *)PyType_FromSpec(&decoder_spec);
  EventType = PyStructSequence_NewType(&event_desc);
  /* The NULL tests come first in the chain, so the calls behind them get real objects.
     PyModule_AddObjectRef adds a reference for the module and leaves the static pointers theirs.
     RebuildResult is fetched from the finished module, so it is the same function object that
     pickle finds by name. */
  if (!DecodeError || !ResultType || !DecoderType || !EventType ||
      PyModule_AddObjectRef(m, "DecodeError", DecodeError) < 0 ||
      PyModule_AddObjectRef(m, "Result", (PyObject *)ResultType) < 0 ||
      PyModule_AddObjectRef(m, "Decoder", (PyObject *)DecoderType) < 0 ||
      PyModule_AddObjectRef(m, "Event", (PyObject *)EventType) < 0 ||
      PyModule_AddStringConstant(m, "version", jexo_version()) < 0 ||
      !(RebuildResult = PyObject_GetAttrString(m, "_result"))) {
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
