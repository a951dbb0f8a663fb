// The front end's entry: the style sheet of what follows the first screen
// (the first screen's own is in the entry page) and the application shell,
// which takes the rest of the page (the parts' services among it) once its
// first screen is drawn.

import './styles/index.css';
import { startPage } from './shell/app.js';

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startPage());
else startPage();
