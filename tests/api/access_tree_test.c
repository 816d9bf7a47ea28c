/* Walking a message tree from C with Kvo_EmailGetMimeEntitiesCount and
 * Kvo_EmailGetMimeEntity, and the ownership of what the walk hands out:
 * every handle is an independent copy that outlives its source. */
#include "access_support.h"

static int32_t KVO_EMAIL_CALL content_type(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentType(m, b, l);
}
static int32_t KVO_EMAIL_CALL content_subtype(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentSubtype(m, b, l);
}

static void append(char* out, size_t size, const char* text) {
  size_t used = strlen(out);
  if (used + strlen(text) + 1 > size) {
    fprintf(stderr, "tree text too long\n");
    exit(EXIT_FAILURE);
  }
  memcpy(out + used, text, strlen(text) + 1);
}

/* Writes "type/subtype(size)" for a leaf (its decoded size) and
 * "type/subtype[child,child]" for an entity that splits, to any depth.
 * Below the top the walk owns each handle and frees a parent before reading
 * its children, which must not matter to them. */
static void describe(MessageHandle* entity, char* out, size_t size, int depth) {
  char* type = fetch_string(content_type, entity);
  char* subtype = fetch_string(content_subtype, entity);
  int32_t count = -1, i;
  char piece[96];
  snprintf(piece, sizeof piece, "%s/%s", type ? type : "?", subtype ? subtype : "?");
  append(out, size, piece);
  free(type);
  free(subtype);

  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(entity, &count), EMAIL_SUCCESS);
  if (count == 0) {
    int32_t length = 0;
    MessageHandle* none = (MessageHandle*)&none;
    if (entity->kind == HANDLE_KIND_ENTITY) {
      EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(entity, NULL, &length), EMAIL_SUCCESS);
      snprintf(piece, sizeof piece, "(%d)", (int)length);
      append(out, size, piece);
    }
    EXPECT_EQ(Kvo_EmailGetMimeEntity(entity, &none, 0), EMAIL_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(none == (MessageHandle*)&none);
    if (depth > 0) EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
    return;
  }
  append(out, size, "[");
  {
    MessageHandle** children = calloc((size_t)count, sizeof *children);
    if (children == NULL) exit(EXIT_FAILURE);
    for (i = 0; i < count; ++i) {
      EXPECT_EQ(Kvo_EmailGetMimeEntity(entity, &children[i], i), EMAIL_SUCCESS);
      EXPECT_TRUE(children[i] != NULL && children[i]->kind == HANDLE_KIND_ENTITY);
    }
    EXPECT_EQ(Kvo_EmailGetMimeEntity(entity, &children[0], count), EMAIL_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Kvo_EmailGetMimeEntity(entity, &children[0], -1), EMAIL_ERR_INVALID_PARAMETER);
    /* below the top, the walk owns the parent: drop it before the children */
    if (depth > 0) EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
    for (i = 0; i < count; ++i) {
      if (i > 0) append(out, size, ",");
      if (children[i] != NULL) describe(children[i], out, size, depth + 1);
    }
    free(children);
  }
  append(out, size, "]");
}

static void walk_depth_three(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  char tree[512] = "";
  describe(message, tree, sizeof tree, 0);
  EXPECT_STREQ(tree,
               "multipart/mixed["
               "multipart/alternative[text/plain(43),multipart/related[text/html(47),image/gif(43)]],"
               "application/pdf(83),application/octet-stream(19)]");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* a digest whose parts are messages: each part splits no further */
  message = load_fixture("digest.eml");
  tree[0] = '\0';
  describe(message, tree, sizeof tree, 0);
  EXPECT_STREQ(tree, "multipart/digest[text/plain(34),?/?(50),?/?(52),message/rfc822(50)]");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* a single-part message is its own one entity */
  message = load_fixture("plain.eml");
  tree[0] = '\0';
  describe(message, tree, sizeof tree, 0);
  EXPECT_STREQ(tree, "?/?[?/?(26)]");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* Handles handed out are copies: freeing the source, or reading the copy
 * many times, changes nothing; freeing twice is refused. */
static void ownership(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle *attachment = NULL, *again = NULL, *part = NULL;
  char text[128];
  int32_t length, count = -1;

  EXPECT_EQ(Kvo_EmailGetAttachment(message, &attachment, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &again, 0), EMAIL_SUCCESS);
  EXPECT_TRUE(attachment != again && attachment->object != again->object);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  EXPECT_TRUE(message == NULL);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_ERR_INVALID_HANDLE);

  EXPECT_EQ(Kvo_EmailFreeMessage(&again), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(attachment, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(attachment, &part, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&attachment), EMAIL_SUCCESS);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(part, text, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 43);
  EXPECT_TRUE(length == 43 && memcmp(text, "Hello Ann,\r\nthe report is attached. Regards", 43) == 0);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetHeaderByName(part, "content-transfer-encoding", text, &length, 0), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "quoted-printable");
  EXPECT_EQ(Kvo_EmailFreeMessage(&part), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&part), EMAIL_ERR_INVALID_HANDLE);
}

int main(void) {
  walk_depth_three();
  ownership();
  return check_finish("access_tree_test");
}
