/*
  list - the intrusive doubly linked list.

  Nodes are usually embedded in the records they link; only list_cons
  allocates one.  Owners lock around changes themselves.
*/
#include "runtime/nvsys.h"

// Puts element just before root and takes over root's old predecessor, so it also inserts in the
// middle of a list; when root has no predecessor, element becomes the head that is returned.
list_node *list_add(list_node *root, list_node *element) {
  if (root) {
    if (root->prev) root->prev->next = element;
    element->prev = root->prev;
    root->prev = element;
  } else {
    element->prev = nullptr;
  }
  element->next = root;
  return element;
}

// Returns the new head, which changes only when element had no predecessor; element's own links
// are left untouched.
list_node *list_delete(list_node *root, list_node *element) {
  if (element->prev)
    element->prev->next = element->next;
  else
    root = element->next;
  if (element->next) element->next->prev = element->prev;
  return root;
}

list_node *list_cons(void *data, list_node *root) {
  auto *node = static_cast<list_node *>(nv_malloc(sizeof(list_node), NV_FLAG_FATAL));
  if (!node) return nullptr;
  node->data = data;
  return list_add(root, node);
}

void list_free(list_node *root, bool free_data) {
  while (root) {
    // Next is read before the node is freed.
    list_node *next = root->next;
    if (free_data) nv_no_flags_free(root->data);
    nv_no_flags_free(root);
    root = next;
  }
}

// Swaps each node's next and prev; the last node visited becomes the head, and an empty list gives
// nullptr.
list_node *list_reverse(list_node *root) {
  list_node *last = root;
  while (root) {
    last = root;
    root = root->next;
    last->next = last->prev;
    last->prev = root;
  }
  return last;
}

uint32_t list_length(const list_node *root) {
  uint32_t count = 0;
  for (; root; root = root->next) count++;
  return count;
}

int list_walk(list_node *root, list_walk_action action, void *argument) {
  // Stops at the first nonzero result from action and returns it.
  for (; root; root = root->next)
    if (int result = action(root->data, argument)) return result;
  return 0;
}
