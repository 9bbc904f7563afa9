/* Guest program for the function finder: ARM and Thumb functions calling each other directly, through
   function pointers and through switch jump tables (ARM LDR pc tables, Thumb word tables). Every
   function is reached from main, so the finder seeded at the cartridge entry must find each of them. */
#define ARM_FN __attribute__((target("arm"), noinline))
#define THUMB_FN __attribute__((target("thumb"), noinline))

typedef int (*unary_fn)(int);

volatile int sink;

ARM_FN int arm_switch(int x) {
  switch (x) {
    case 0: return sink + 3;
    case 1: sink = 7; return 9;
    case 2: return sink * 5;
    case 3: sink = 11; return 1;
    case 4: return sink - 4;
    case 5: sink = 2; return 77;
    case 6: return sink ^ 99;
    default: return -1;
  }
}

THUMB_FN int thumb_switch(int x) {
  switch (x) {
    case 0: return sink + 13;
    case 1: sink = 17; return 19;
    case 2: return sink * 15;
    case 3: sink = 21; return 11;
    case 4: return sink - 14;
    case 5: sink = 12; return 87;
    case 6: return sink ^ 109;
    case 7: return sink | 64;
    default: return -2;
  }
}

THUMB_FN int thumb_leaf(int a) { return a * 3 + 1; }

ARM_FN int arm_leaf(int a) { return a ^ 0x55; }

THUMB_FN int thumb_chain3(int a) { return thumb_leaf(a) + sink; }

THUMB_FN int thumb_chain2(int a) { return thumb_chain3(a) * 2 + 1; }

ARM_FN int arm_chain(int a) { return arm_leaf(a) + arm_switch(a & 7) + 5; }

/* Reached only through pointers: a Thumb one (odd literal) and an ARM one that pushes LR. */
THUMB_FN int thumb_by_pointer(int a) { return thumb_chain2(a) - 3; }

ARM_FN int arm_by_pointer(int a) { return arm_chain(a) + thumb_switch(a & 7); }

THUMB_FN int call_through(unary_fn f, int a) { return f(a) + 1; }

THUMB_FN int main(void) {
  int total = 0;
  for (int i = 0; i < 9; ++i) {
    total += arm_switch(i);
    total += thumb_switch(i);
  }
  total += thumb_chain2(4);
  total += arm_chain(3);
  total += call_through(thumb_by_pointer, 5);
  total += call_through(arm_by_pointer, 6);
  sink = total;
  return 0;
}
